/*
 * Answers the program's system questions with Win32 calls. No function keeps state between calls,
 * and failure comes back as an empty optional, an error or an empty path.
 */
#include "platform/system.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// After <windows.h>, which they need.
#include <knownfolders.h>
#include <shlobj.h>

#include "base/win32.h"

namespace norva::platform {

std::optional<std::string> HostName() {
  DWORD size = 0;
  GetComputerNameExW(ComputerNameDnsHostname, nullptr, &size);
  std::wstring name(size, L'\0');
  if (size == 0 || !GetComputerNameExW(ComputerNameDnsHostname, name.data(), &size)) {
    return std::nullopt;
  }
  // The first call's size counts the null, the second's does not: for "pc" they give 3 and 2, so
  // this drops the null.
  name.resize(size);
  return FromUtf16(name);
}

Expected<Path> detail::ReadExecutablePath() {
  // The longest path Win32 knows is 32,767 units; the buffer grows until the name fits.
  for (DWORD size = MAX_PATH; size <= 32768; size *= 2) {
    std::wstring path(size, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), size);
    if (n == 0) return std::unexpected(LastWin32Error("cannot find the running executable"));
    // A truncated name returns `size` itself, so only a smaller count means a whole path.
    if (n < size) {
      path.resize(n);
      return Path(path);
    }
  }
  return std::unexpected(Error::New("cannot find the running executable: its path is too long"));
}

ExecutableFormat NativeExecutableFormat() {
  return ExecutableFormat::kPe;
}

Error RaiseDescriptorLimit() {
  return {};
}

Path UserCacheFolder() {
  wchar_t* folder = nullptr;
  Path local;
  if (SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &folder) == S_OK) local = folder;
  // Needed after a failure too; a null pointer is accepted.
  CoTaskMemFree(folder);
  return local;
}

}  // namespace norva::platform
