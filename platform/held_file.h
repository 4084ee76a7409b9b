// A file held open so that what a check reads through it is what a program started from it,
// or a library loaded from it, then gets.
#pragma once

#include <cstdint>
#include <string>

#include "base/error.h"
#include "base/files.h"
#include "base/unique_handle.h"

namespace norva::platform {

// Windows: opened for reading without write or delete sharing, so that while it is held no
// program can write, replace, rename or delete the file, while reading it, running it and
// loading it stay possible. Linux has no such lock: an ordinary read-only descriptor.
// Move-only; closed when destroyed. Not shared between tasks.
class HeldFile {
 public:
  static Expected<HeldFile> Open(const Path& path);

  const Path& Name() const { return path_; }
  // The system handle: a Win32 HANDLE, or a descriptor on Linux.
  std::intptr_t Handle() const { return handle_.get(); }
  // The whole content, read through the handle from the start.
  Expected<std::string> ReadAll() const;

 private:
  Path path_;
  SystemHandle handle_;
};

}  // namespace norva::platform
