// For code that calls Win32 itself (Windows build only): text crosses that boundary as
// UTF-16, and a failed call becomes an error value with the system's own reason.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "base/unique_handle.h"

namespace norva {

// UTF-8 to UTF-16; an invalid byte becomes U+FFFD.
std::wstring ToUtf16(std::string_view utf8);
// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string FromUtf16(std::wstring_view utf16);

// The system's text for an error code, trimmed; "error N" when the system has none.
std::string Win32ErrorText(unsigned long code);

// "<what>: <the system's text>". Wraps ErrNotExist for a missing file or folder
// (ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND) and ErrExist for ERROR_FILE_EXISTS and
// ERROR_ALREADY_EXISTS.
Error Win32Error(std::string_view what, unsigned long code);
// The same for the calling thread's last error (GetLastError).
Error LastWin32Error(std::string_view what);

// A HANDLE of the kind whose failure value is INVALID_HANDLE_VALUE (files, snapshots).
struct Win32HandleTraits {
  static void* None() noexcept { return reinterpret_cast<void*>(std::intptr_t{-1}); }
  static void Close(void* handle) noexcept;  // CloseHandle
};
using Win32Handle = UniqueHandle<Win32HandleTraits>;

}  // namespace norva
