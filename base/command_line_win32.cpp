#include "base/command_line.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// After <windows.h>, which it needs.
#include <shellapi.h>

#include "base/win32.h"

namespace norva {

std::vector<std::string> CommandLineArguments(int, char**) {
  std::vector<std::string> args;
  int n = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &n);
  if (!wide) return args;
  for (int i = 1; i < n; ++i) args.push_back(FromUtf16(wide[i]));
  LocalFree(wide);
  return args;
}

}  // namespace norva
