// The launcher-wide options: the build settings and every module's durations, built by the
// entry and handed down, each module getting its own part.
#pragma once

#include <chrono>

#include "launcher/actualizare_depot/actualizare_depot.h"
#include "launcher/actualizare_depot/status_feed.h"
#include "launcher/crash_report.h"
#include "launcher/fereastra/fereastra.h"
#include "launcher/main/forwarding.h"
#include "launcher/main/game_launch.h"
#include "launcher/main/settings.h"
#include "launcher/main/tunel.h"
#include "launcher/ui_module/web_host.h"
#include "launcher/webview2_runtime.h"

namespace norva::launcher {

struct optiuniLansator {
  setariCompilare setari{};  // the build settings, as citesteSetarile() reads them
  // How long the native window shows the error of a failed run.
  std::chrono::milliseconds pauzaEroare{std::chrono::seconds(15)};
  optiuniTunel tunel{};                // the wait for another launcher
  optiuniJoc joc{};                    // the game launch
  optiuniRetea retea{};                // the forwarding ports
  optiuniFereastraNativa fereastra{};  // the native window
  optiuniWeb web{};                    // the web window
  optiuniActualizare actualizare{};    // the update flow
  optiuniStare stare{};                // the status feed
  optiuniRaportCadere raportCadere{};  // the crash report of a failed run
  optiuniWebView2 webview2{};          // the web view runtime's provisioning
};

// Every module's defaults, with the build settings `s` copied into the modules that need
// one of them.
optiuniLansator optiuniCuSetarile(setariCompilare s);

}  // namespace norva::launcher
