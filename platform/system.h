// Facts about the computer and the running program.
#pragma once

#include <optional>
#include <string>

#include "base/error.h"
#include "base/files.h"

namespace norva::platform {

// The computer's host name; nullopt when it cannot be found.
std::optional<std::string> HostName();

// The full path of the running executable.
Expected<Path> ExecutablePath();

// Where the system keeps this user's cached data: on Linux $XDG_CACHE_HOME, else
// ~/.cache; on Windows the user's local application data folder; empty when the system
// names no such folder.
Path UserCacheFolder();

}  // namespace norva::platform
