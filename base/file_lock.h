// An exclusive lock on a file, for processes that must not work on the same folder at
// once. The system drops the lock when its holder ends, however it ends, so a crashed
// holder never leaves the folder locked.
#pragma once

#include "base/error.h"
#include "base/files.h"
#include "base/unique_handle.h"

namespace norva {

// Wrapped by the error of a lock that another holder has.
extern const Error ErrLocked;  // "held by another process"

// Move-only; destroying it releases the lock.
class FileLock {
 public:
  // Creates the file when missing and locks it without waiting.
  static Expected<FileLock> TryLock(const Path& path);

 private:
  FileLock() = default;
  SystemHandle handle_;  // closing it releases the lock
};

}  // namespace norva
