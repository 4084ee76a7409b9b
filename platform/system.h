// Facts about the computer and the running program.
#pragma once

#include <optional>
#include <string>

#include "base/error.h"
#include "base/files.h"

namespace norva::platform {

// The computer's host name; nullopt when it cannot be found.
std::optional<std::string> HostName();

// The full path of the running executable as it was started: read once, when the program
// starts, so that renaming the running file afterwards (a launcher swapping in its new
// version) does not change it.
Expected<Path> ExecutablePath();

// The format of this system's programs: ELF on Linux, PE on Windows.
enum class ExecutableFormat { kElf, kPe };
ExecutableFormat NativeExecutableFormat();

// Lets this process have as many open descriptors as the system allows it (Linux: the soft
// RLIMIT_NOFILE raised to the hard one; every forwarded connection holds six). Windows has
// no such limit to raise: nothing to do.
Error RaiseDescriptorLimit();

// Where the system keeps this user's cached data: on Linux $XDG_CACHE_HOME, else
// ~/.cache; on Windows the user's local application data folder; empty when the system
// names no such folder.
Path UserCacheFolder();

namespace detail {
// Each system's way to find the running executable, for ExecutablePath.
Expected<Path> ReadExecutablePath();
}  // namespace detail

}  // namespace norva::platform
