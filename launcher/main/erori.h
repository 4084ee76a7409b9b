// How an error is shown to the player.
#pragma once

#include <string>

#include "base/error.h"

namespace norva::launcher {

// "the server did not answer in time" for a deadline that ran out (found through any
// wrapping); otherwise the error's text, cut to what follows its last ": " when it is
// longer than 70 bytes.
std::string scurtEroare(const Error& err);

}  // namespace norva::launcher
