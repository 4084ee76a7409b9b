#include "platform/system.h"

namespace norva::platform {

Expected<Path> ExecutablePath() {
  static const Expected<Path> started = detail::ReadExecutablePath();
  return started;
}

namespace {
// Read when the program starts, before anything can rename the running file.
[[maybe_unused]] const Expected<Path> kAtStart = ExecutablePath();
}  // namespace

}  // namespace norva::platform
