// The parts of the process facility that need nothing from the system beyond release().
#include "platform/process.h"

#include <utility>

namespace norva::platform {

Process::Process(Process&& other) noexcept
    : pid_(std::exchange(other.pid_, 0)),
      handle_(std::exchange(other.handle_, -1)),
      started_here_(other.started_here_),
      collected_(other.collected_) {}

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    release();
    pid_ = std::exchange(other.pid_, 0);
    handle_ = std::exchange(other.handle_, -1);
    started_here_ = other.started_here_;
    collected_ = other.collected_;
  }
  return *this;
}

Process::~Process() {
  release();
}

}  // namespace norva::platform
