// What must happen before the update engine replaces a file: the tray companion, which may
// run from the game folder while the launcher updates it, is stopped so that its file can
// be replaced.
#pragma once

#include <chrono>
#include <string_view>

#include "base/error.h"
#include "base/files.h"

namespace norva::launcher {

struct optiuniZurinTray {
  // How long a stopped tray companion gets to end.
  std::chrono::milliseconds asteptareZurin{std::chrono::milliseconds(5000)};
};

// For the manifest path `rel` about to be replaced in the game folder `langa`: stops the
// tray companion when `rel` is ZurinTray.exe at the top of the folder; nothing otherwise.
Error inainteDeInlocuire(const Path& langa, std::string_view rel, const optiuniZurinTray& o = {});

// Ends every running ZurinTray.exe started from `folder` (copies from other folders are left
// alone) and waits up to o.asteptareZurin for each to end.
Error stopZurinTrayForUpdate(const Path& folder, const optiuniZurinTray& o = {});

}  // namespace norva::launcher
