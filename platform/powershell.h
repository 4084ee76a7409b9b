// PowerShell command text for the elevated start (used by the Windows implementation; plain
// text work, portable).
#pragma once

#include <string>
#include <string_view>

#include "base/files.h"

namespace norva::platform {

// `text` as a single-quoted PowerShell literal: every single-quote character doubled,
// including the typographic ones PowerShell also takes for quotes (U+2018 to U+201B).
std::string PowerShellLiteral(std::string_view text);

// The command that starts `program` through the RunAs verb with `folder` as working folder,
// stopping on the first error and, with `wait`, waiting for the program to end.
std::string RunAsCommand(const Path& program, const Path& folder, bool wait);

}  // namespace norva::platform
