// Self-replacement: the launcher's own file is written under a staged name by the update
// engine (a running executable cannot be overwritten on Windows), swapped into place at
// the next start, and restarted into after an update.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/files.h"
#include "launcher/main/settings.h"

namespace norva::launcher {

// The folder of the running executable (the game folder).
Expected<Path> folderulMeu();
// The running executable's file name, or "Norva.exe" when the system cannot tell. Both are
// the names the launcher was started under, for the whole run: a swap that renames the
// running file to ".vechi" does not change them.
std::string numeleMeu();

// The staged name: "_nou" before the extension of the last path element
// ("Norva.exe" -> "Norva_nou.exe"; "a.b/run" -> "a.b/run_nou").
std::string numeleNou(std::string_view cale);

// The engine's Target: the launcher's own file (by name, ignoring case) is written under
// its staged name; every other path is unchanged.
std::string tintaDepot(std::string_view rel);

// Swaps staged versions of the named files (relative to `langa`) into place, in order;
// the previous file is kept as name + ".vechi" and the new one is made runnable. Fails only
// when a staged launcher does not carry this build's game TLS identity `gameTLSName`
// (nothing is renamed then).
Error schimbaVersiuneaNoua(const Path& langa, const std::vector<std::string>& nume,
                           std::string_view gameTLSName);

struct repornire {
  bool pornit = false;  // the new launcher runs: this process is to end now
  Error err;            // the staged launcher was refused: nothing was swapped or started
  // The new launcher did not start and a forwarding port could not be listened on again:
  // this launcher cannot carry a game any more.
  Error porturi;
};
// After an update that staged a new launcher: swaps it into place and starts it, handing it
// the tunnel and the forwarding ports. Nothing is started unless this call moved the staged
// launcher in; it then stays staged for the next start. When the new launcher does not
// start, this one takes the tunnel and the ports back. `gameTLSName` as for
// schimbaVersiuneaNoua.
repornire reporneste(const Path& langa, std::string_view gameTLSName);

// Fails unless the executable at `path` was built with exactly this game TLS identity.
Error checkLauncherProfile(const Path& path, std::string_view identity);

}  // namespace norva::launcher
