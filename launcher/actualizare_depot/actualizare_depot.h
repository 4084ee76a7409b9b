// The update flow: brings the game folder to the published release through the update
// engine, or finds that it cannot and asks the player what to do.
#pragma once

#include <chrono>
#include <string>

#include "base/files.h"
#include "depot/mirrors.h"
#include "depot/update.h"
#include "launcher/actualizare_depot/preincarcare.h"
#include "launcher/actualizare_depot/raportor.h"
#include "launcher/actualizare_depot/release_check.h"
#include "launcher/main/tunel.h"
#include "launcher/tray_update.h"

namespace norva::launcher {

struct optiuniActualizare {
  // What every engine run starts from; the flow sets the folder, the fetcher, the policies,
  // the progress, the manifest and the full verification, and keeps the rest (Parallel too).
  depot::Options motor;
  // The manifest download's deadline, from the start of its request.
  std::chrono::milliseconds termenManifest{std::chrono::seconds(120)};
  optiuniIndicator indicator;    // the release check, with the build's key and label
  optiuniRaportor rapoarte;      // the progress reports
  depot::MirrorOptions oglinzi;  // the mirrors a signed pointer names
  optiuniZurinTray zurinTray;    // stopping the tray companion before its file is replaced
  std::string zurinLocalTest{};  // the build's local-test switch: no restart when active
  std::string gameTLSName{};     // the build's game TLS identity, which a new launcher must carry
  numeleTunelului tunel{};       // let go of for a restart, taken back when it fails
  // The pre-load of announced releases, held while the flow runs; none: nothing pre-loads.
  std::shared_ptr<preincarcare> preincarcarea{};
};

// True when the game may be started with the folder as it now is; false when the player
// chose to stop. Ends the process when it restarts into a freshly downloaded launcher; an
// error ends the run: a new launcher that did not start left a forwarding port that could
// not be listened on again.
Expected<bool> actualizeaza(const Path& langa, const std::string& baza, bool repara,
                            const optiuniActualizare& o);

}  // namespace norva::launcher
