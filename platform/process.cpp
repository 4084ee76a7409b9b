// The parts of the process facility that need nothing from the system beyond release().
#include "platform/process.h"

#include <utility>

namespace norva::platform {

// Not the handle's own move: the process held before may need collecting (release).
Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    release();
    pid_ = other.pid_;
    handle_ = std::move(other.handle_);
    startedHere_ = other.startedHere_;
    collected_ = other.collected_;
  }
  return *this;
}

}  // namespace norva::platform
