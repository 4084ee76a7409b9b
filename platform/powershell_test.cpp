#include "platform/powershell.h"

#include <gtest/gtest.h>

namespace norva::platform {
namespace {

TEST(PowerShellLiteral, DoublesEveryKindOfSingleQuote) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "''"},
      {R"(C:\Games\Norva)", R"('C:\Games\Norva')"},
      {R"(C:\Jocuri\O'Brien)", R"('C:\Jocuri\O''Brien')"},
      {"''", "''''''"},
      {"Andrei\u2019s", "'Andrei\u2019\u2019s'"},
      {"\u2018\u201a\u201b", "'\u2018\u2018\u201a\u201a\u201b\u201b'"},
      {"$env:x `n \"", "'$env:x `n \"'"},  // nothing else is special between single quotes
      {"\u201c\u00e9", "'\u201c\u00e9'"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(PowerShellLiteral(text), want) << text;
}

TEST(RunAsCommand, StartsThroughRunAsAndWaitsWhenAsked) {
  const Path program = PathFromUtf8("C:/Jocuri/O'Brien/Norva-Main.exe");
  const Path folder = PathFromUtf8("C:/Jocuri/O'Brien");
  EXPECT_EQ(RunAsCommand(program, folder, true),
            "$ErrorActionPreference = 'Stop'; Start-Process -FilePath "
            "'C:/Jocuri/O''Brien/Norva-Main.exe' -WorkingDirectory 'C:/Jocuri/O''Brien' "
            "-Verb RunAs -Wait");
  EXPECT_EQ(RunAsCommand(program, folder, false),
            "$ErrorActionPreference = 'Stop'; Start-Process -FilePath "
            "'C:/Jocuri/O''Brien/Norva-Main.exe' -WorkingDirectory 'C:/Jocuri/O''Brien' "
            "-Verb RunAs");
}

}  // namespace
}  // namespace norva::platform
