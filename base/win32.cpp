#include "base/win32.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "base/files.h"
#include "base/strings.h"

namespace norva {

std::wstring ToUtf16(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring out(n, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, out.data(), n);
  return out;
}

std::string FromUtf16(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  const int size = static_cast<int>(utf16.size());
  const int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr);
  std::string out(n, '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, out.data(), n, nullptr, nullptr);
  return out;
}

std::string Win32ErrorText(unsigned long code) {
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (n == 0 || !text) return fmt::format("error {}", code);
  const std::string out = FromUtf16(std::wstring_view(text, n));
  LocalFree(text);
  // The system's texts end with a line break.
  return std::string(TrimSpace(out));
}

Error Win32Error(std::string_view what, unsigned long code) {
  std::string message = fmt::format("{}: {}", what, Win32ErrorText(code));
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return Error::Wrap(std::move(message), ErrNotExist);
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return Error::Wrap(std::move(message), ErrExist);
    default:
      return Error::New(std::move(message));
  }
}

Error LastWin32Error(std::string_view what) {
  return Win32Error(what, GetLastError());
}

}  // namespace norva
