// The update flow: brings the game folder to the published release through the update
// engine, or finds that it cannot and asks the player what to do.
#pragma once

#include <string>

#include "base/files.h"
#include "depot/mirrors.h"
#include "depot/update.h"
#include "launcher/actualizare_depot/raportor.h"
#include "launcher/actualizare_depot/release_check.h"
#include "launcher/tray_update.h"

namespace norva::launcher {

struct optiuniActualizare {
  // What every engine run starts from; the flow sets the folder, the fetcher, the policies,
  // the progress and the manifest.
  depot::Options motor;
  optiuniIndicator indicator;    // the release check, with the build's key and label
  optiuniRaportor rapoarte;      // the progress reports
  depot::MirrorOptions oglinzi;  // the mirrors a signed pointer names
  optiuniZurinTray zurinTray;    // stopping the tray companion before its file is replaced
  std::string zurinLocalTest{};  // the build's local-test switch: no restart when active
  std::string gameTLSName{};     // the build's game TLS identity, which a new launcher must carry
};

// True when the game may be started with the folder as it now is; false when the player
// chose to stop. Ends the process when it restarts into a freshly downloaded launcher.
bool actualizeaza(const Path& langa, const std::string& baza, bool repara,
                  const optiuniActualizare& o);

}  // namespace norva::launcher
