#include "platform/powershell.h"

#include <fmt/format.h>

#include "base/strings.h"

namespace norva::platform {

std::string PowerShellLiteral(std::string_view text) {
  std::string out = "'";
  while (!text.empty()) {
    const Rune r = DecodeRune(text);
    const std::string_view character = text.substr(0, r.width);
    out += character;
    if (r.code == U'\'' || (r.valid && r.code >= 0x2018 && r.code <= 0x201B)) out += character;
    text.remove_prefix(r.width);
  }
  out += "'";
  return out;
}

std::string RunAsCommand(const Path& program, const Path& folder, bool wait) {
  return fmt::format(
      "$ErrorActionPreference = 'Stop'; Start-Process -FilePath {} -WorkingDirectory {} "
      "-Verb RunAs{}",
      PowerShellLiteral(PathToUtf8(program)), PowerShellLiteral(PathToUtf8(folder)),
      wait ? " -Wait" : "");
}

}  // namespace norva::platform
