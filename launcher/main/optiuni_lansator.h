// The launcher-wide options: the build settings and every module's durations, built by the
// entry and handed down, each module getting its own part.
#pragma once

#include <chrono>

#include "launcher/fereastra/fereastra.h"
#include "launcher/main/forwarding.h"
#include "launcher/main/game_launch.h"
#include "launcher/main/settings.h"
#include "launcher/main/terminare.h"
#include "launcher/main/tunel.h"
#include "launcher/ui_module/web_host.h"

namespace norva::launcher {

struct optiuniLansator {
  setariCompilare setari{};  // the entry sets citesteSetarile()
  // How long the native window shows the error of a failed run.
  std::chrono::milliseconds pauzaEroare{std::chrono::seconds(15)};
  optiuniTerminare terminare{};        // the process's end
  optiuniTunel tunel{};                // the wait for another launcher
  optiuniJoc joc{};                    // the game launch
  optiuniRetea retea{};                // the forwarding ports
  optiuniFereastraNativa fereastra{};  // the native window
  optiuniWeb web{};                    // the web window
};

}  // namespace norva::launcher
