#include <windows.h>

#include "base/file_lock.h"
#include "base/win32.h"

namespace norva {

const Error ErrLocked = Error::New("held by another process");

Expected<FileLock> FileLock::TryLock(const Path& path) {
  const HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::unexpected(LastWin32Error("open " + PathToUtf8(path)));
  FileLock lock;
  lock.handle_.reset(reinterpret_cast<std::intptr_t>(h));
  OVERLAPPED at{};
  if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    const DWORD code = GetLastError();
    if (code == ERROR_LOCK_VIOLATION) {
      return std::unexpected(Wrapf(ErrLocked, "{}", PathToUtf8(path)));
    }
    return std::unexpected(Win32Error("lock " + PathToUtf8(path), code));
  }
  return lock;
}

}  // namespace norva
