// Tunnel objects of a test's own: a test that takes or announces the tunnel uses names no
// other launcher or test on the machine uses.
#pragma once

#include <random>

#include <fmt/format.h>

#include "launcher/main/tunel.h"

namespace norva::launcher {

inline void UseOwnTunnelNames() {
  const auto id = std::random_device()();
  numeTunel = fmt::format("Local\\NorvaTestTunel.{}", id);
  numeTunelGata = fmt::format("Local\\NorvaTestTunelGata.{}", id);
}

}  // namespace norva::launcher
