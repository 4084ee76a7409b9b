// The update flow: brings the game folder to the published release through the update
// engine, or finds that it cannot and asks the player what to do.
#pragma once

#include <string>

#include "base/files.h"
#include "depot/update.h"

namespace norva::launcher {

// True when the game may be started with the folder as it now is; false when the player
// chose to stop. Ends the process when it restarts into a freshly downloaded launcher.
// Every engine run starts from `motor`, whose durations (RetryWait, the report intervals)
// are the caller's; the flow sets the folder, the fetcher, the policies and the progress.
bool actualizeaza(const Path& langa, const std::string& baza, bool repara,
                  const depot::Options& motor = {});

}  // namespace norva::launcher
