// The update flow: brings the game folder to the published release through the update
// engine, or finds that it cannot and asks the player what to do.
#pragma once

#include <string>

#include "base/files.h"

namespace norva::launcher {

// True when the game may be started with the folder as it now is; false when the player
// chose to stop. Ends the process when it restarts into a freshly downloaded launcher.
bool actualizeaza(const Path& langa, const std::string& baza, bool repara);

}  // namespace norva::launcher
