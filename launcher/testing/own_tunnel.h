// Tunnel objects of a test's own: a test that takes or announces the tunnel uses names no
// other launcher or test on the machine uses.
#pragma once

#include <random>

#include <fmt/format.h>

#include "launcher/main/tunel.h"

namespace norva::launcher {

inline numeleTunelului OwnTunnelNames() {
  const auto id = std::random_device()();
  return {fmt::format("Local\\NorvaTestTunel.{}", id),
          fmt::format("Local\\NorvaTestTunelGata.{}", id)};
}

}  // namespace norva::launcher
