// The local-test switch: a build made for testing the game locally skips the update flow
// and never restarts itself after an update.
#pragma once

#include <string_view>

namespace norva::launcher {

// True when the build setting zurinLocalTest is exactly "1".
bool zurinLocalTestActiv(std::string_view zurinLocalTest);

}  // namespace norva::launcher
