// The deletion policy the launcher hands to the update engine: a file the release no
// longer lists is deleted only when it is none of the player's data, logs, settings or
// the launcher's own files, and only inside the game folder.
#pragma once

#include <string_view>

#include "base/files.h"

namespace norva::launcher {

// True when the file at the manifest path `rel` of the game folder `langa` may be deleted.
bool sePoateSterge(const Path& langa, std::string_view rel);

}  // namespace norva::launcher
