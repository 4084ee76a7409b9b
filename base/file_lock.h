// An exclusive lock on a file, for processes that must not work on the same folder at
// once. The system drops the lock when its holder ends, however it ends, so a crashed
// holder never leaves the folder locked.
#pragma once

#include <cstdint>
#include <utility>

#include "base/error.h"
#include "base/files.h"

namespace norva {

// Wrapped by the error of a lock that another holder has.
extern const Error ErrLocked;  // "held by another process"

class FileLock {
 public:
  // Creates the file when missing and locks it without waiting.
  static Expected<FileLock> TryLock(const Path& path);

  FileLock(FileLock&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}
  FileLock& operator=(FileLock&& other) noexcept {
    std::swap(handle_, other.handle_);
    return *this;
  }
  ~FileLock();  // releases the lock

 private:
  FileLock() = default;
  std::intptr_t handle_ = -1;
};

}  // namespace norva
