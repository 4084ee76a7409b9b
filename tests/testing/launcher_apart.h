// What keeps a launcher started by a test apart from every other launcher and game client
// on the machine: a runtime folder of its own (its named objects), free player ports and a
// client name of its own. A test build reads the ports and names from the environment.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>

#include <fmt/format.h>

#include "base/files.h"
#include "game-transport/testing/test_net.h"

namespace norva::testing {

struct LauncherApart {
  Path runtime;
  std::string ports;   // comma-separated
  std::string client;  // the game client's process name

  // Makes the runtime folder under `root` and picks four free ports and a client name.
  ::testing::AssertionResult Make(const Path& root) {
    runtime = root / "run";
    if (Error err = MakeDirs(runtime)) return ::testing::AssertionFailure() << err.Message();
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    // Below the system's range for ports given out on request (32768 and up), so that the
    // servers a test starts on port 0 never take one of these between now and the launcher.
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> below(20000, 29999);
    std::set<int> free;
    for (int tries = 0; free.size() < 4 && tries < 1000; ++tries) {
      if (const int port = below(random); gametransport::testing::PortFree(port)) free.insert(port);
    }
    if (free.size() < 4) return ::testing::AssertionFailure() << "no four free ports";
    for (int port : free) ports += (ports.empty() ? "" : ",") + std::to_string(port);
    client = fmt::format("nm{:08x}.exe", random());
    return ::testing::AssertionSuccess();
  }

  // Adds the environment of such a launcher to `env`; what `env` names already stays.
  void AddTo(std::map<std::string, std::string>& env) const {
    env.emplace("XDG_RUNTIME_DIR", PathToUtf8(runtime));
    env.emplace("NORVA_TEST_PORTS", ports);
    env.emplace("NORVA_TEST_CLIENTS", client);
  }

  // The stand-in client's configuration line that gives it this name.
  std::string ClientConfig() const { return "nume=" + client + "\n"; }
};

}  // namespace norva::testing
