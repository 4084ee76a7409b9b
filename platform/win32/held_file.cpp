#include "platform/held_file.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "base/win32.h"

namespace norva::platform {

Expected<HeldFile> HeldFile::Open(const Path& path) {
  // Read sharing only: others may read, run or load the file, never change or remove it.
  const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return std::unexpected(LastWin32Error("open " + PathToUtf8(path)));
  }
  HeldFile held;
  held.path_ = path;
  held.handle_.reset(reinterpret_cast<std::intptr_t>(handle));
  return held;
}

Expected<std::string> HeldFile::ReadAll() const {
  std::string out;
  char block[64 * 1024];
  for (;;) {
    // Positioned reads: nothing depends on where an earlier reader left the file position.
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(out.size());
    at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(out.size()) >> 32);
    DWORD n = 0;
    if (!::ReadFile(reinterpret_cast<HANDLE>(handle_.get()), block, sizeof block, &n, &at)) {
      if (GetLastError() == ERROR_HANDLE_EOF) return out;
      return std::unexpected(LastWin32Error("read " + PathToUtf8(path_)));
    }
    if (n == 0) return out;
    out.append(block, n);
  }
}

}  // namespace norva::platform
