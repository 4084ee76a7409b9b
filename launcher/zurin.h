// The local-test switch: a build made for testing the game locally skips the update flow
// and never restarts itself after an update.
#pragma once

namespace norva::launcher {

// True when the build setting zurinLocalTest is exactly "1".
bool zurinLocalTestActiv();

}  // namespace norva::launcher
