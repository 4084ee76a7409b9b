// The stand-in game client (fake_client.cpp) from the tests' side, and how a test puts a
// program in place.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/files.h"
#include "base/testing/wait.h"
#include "platform/system.h"

namespace norva::testing {

// Puts a copy of the program `from` at `to` by a rename, which never fails because a process
// that ended a moment ago still holds the old file (Linux: "Text file busy").
inline ::testing::AssertionResult PlaceProgram(const Path& from, const Path& to) {
  Path copy = to;
  copy += ".copy";
  std::error_code ec;
  std::filesystem::copy_file(from, copy, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec)
    return ::testing::AssertionFailure() << "copy " << PathToUtf8(from) << ": " << ec.message();
  if (Error err = Rename(copy, to)) return ::testing::AssertionFailure() << err.Message();
  return ::testing::AssertionSuccess();
}

// The client program, built beside the test programs.
inline Path FakeClientProgram() {
  return platform::ExecutablePath()->parent_path() / "Norva-Main.exe";
}

// Replaces what clients started from now on in `folder` do.
inline void ConfigureFakeClient(const Path& folder, std::string_view config) {
  ASSERT_FALSE(WriteFile(folder / "client-test.txt", config));
}

// Puts the client into `folder` as Norva-Main.exe, told what to do by `config` (key=value
// lines, see fake_client.cpp).
inline void InstallFakeClient(const Path& folder, std::string_view config = "") {
  ASSERT_TRUE(PlaceProgram(FakeClientProgram(), folder / "Norva-Main.exe"));
  ConfigureFakeClient(folder, config);
}

// The lines the clients of `folder` logged so far.
inline std::vector<std::string> ClientLog(const Path& folder) {
  std::vector<std::string> lines;
  auto text = ReadFile(folder / "client-log.txt");
  if (!text) return lines;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const auto newline = rest.find('\n');
    lines.emplace_back(rest.substr(0, newline));
    rest.remove_prefix(newline == std::string_view::npos ? rest.size() : newline + 1);
  }
  return lines;
}

// How many logged lines begin with `prefix`.
inline int CountLogged(const Path& folder, std::string_view prefix) {
  int n = 0;
  for (const auto& line : ClientLog(folder)) n += line.starts_with(prefix);
  return n;
}

// Waits until at least `n` logged lines begin with `prefix`; false after `limit`, which is
// generous: starting a program under Wine on a busy machine can take many seconds.
inline bool WaitLogged(const Path& folder, std::string_view prefix, int n,
                       std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  return WaitUntil([&] { return CountLogged(folder, prefix) >= n; },
                   {.limit = limit, .period = std::chrono::milliseconds(5)});
}

}  // namespace norva::testing
