// The built launcher as a player runs it: copied into a game folder whose patch.txt points
// at a local patch server, with no display and the native presentation.
#include <gtest/gtest.h>

#include <norva/build_settings.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <set>

#include "base/files.h"
#include "base/testing/temp_dir.h"
#include "game-transport/testing/test_net.h"
#include "platform/process.h"
#include "tests/fake_client.h"
#include "tests/testing/releases.h"
#include "tests/testing/subprocess.h"
#include "tools/patch_server.h"

namespace norva {
namespace {

using namespace std::chrono_literals;

const Path kBin = NORVA_BIN_DIR;

// Each test's launcher has a runtime folder (its named objects), player ports and a client
// name of its own: it neither sees nor disturbs other launchers and game clients on the
// machine, and leaves nothing behind.
class LauncherRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!build::kTestHooks) GTEST_SKIP() << "needs a test build (-DNORVA_TEST_HOOKS=ON)";
    runtime_ = root_.path() / "run";
    ASSERT_FALSE(MakeDirs(runtime_));
    std::filesystem::permissions(runtime_, std::filesystem::perms::owner_all);
    std::set<int> ports;
    while (ports.size() < 4) ports.insert(gametransport::testing::FreePort());
    for (int port : ports) ports_ += (ports_.empty() ? "" : ",") + std::to_string(port);
    client_ = fmt::format("nm{:08x}.exe", std::random_device()());
    src_ = root_.path() / "src";
    game_ = root_.path() / "game";
    ASSERT_FALSE(MakeDirs(src_ / "data"));
    ASSERT_FALSE(MakeDirs(game_));
    ASSERT_FALSE(WriteFile(src_ / "data" / "world.pak", testing::RandomBytes(700'000, 1)));
    ASSERT_FALSE(WriteFile(src_ / "readme.txt", "Norva\n"));
  }

  ::testing::AssertionResult Publish(const std::string& version) {
    return testing::PublishFolder(src_, root_.path() / "store", version, NORVA_DEV_KEY);
  }

  void Serve() {
    tools::PatchServerOptions options;
    options.store = root_.path() / "store";
    options.reports = root_.path() / "reports";
    auto server = tools::PatchServer::Start(options);
    ASSERT_TRUE(server) << server.error().message();
    server_ = std::move(*server);
    ASSERT_FALSE(WriteFile(game_ / "patch.txt", server_->BaseURL() + "\n"));
  }

  // Runs the launcher from the game folder as the player would, headless.
  testing::Ran RunLauncher() {
    const Path launcher = game_ / "norva";
    std::filesystem::copy_file(kBin / "norva", launcher,
                               std::filesystem::copy_options::overwrite_existing);
    return testing::Run({.argv = {PathToUtf8(launcher)},
                         .env = {{"NORVA_UI", "simplu"},
                                 {"XDG_RUNTIME_DIR", PathToUtf8(runtime_)},
                                 {"NORVA_TEST_PORTS", ports_},
                                 {"NORVA_TEST_CLIENTS", client_}},
                         .unset = {"DISPLAY", "WAYLAND_DISPLAY"},
                         .cwd = PathToUtf8(root_.path())},
                        90s);
  }

  std::string Read(const Path& p) { return ReadFile(p).value_or("<missing>"); }

  // The game clients of this test go by this test's client name.
  void ConfigureClient() { testing::ConfigureFakeClient(game_, "nume=" + client_ + "\n"); }

  // True once no process runs the launcher of this game folder (bounded by `limit`).
  bool WaitUntilNoLauncherRuns(std::chrono::milliseconds limit) {
    const Path launcher = game_ / "norva";
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      bool running = false;
      for (const auto& p :
           platform::ListProcesses().value_or(std::vector<platform::ProcessEntry>{})) {
        if (p.name != "norva") continue;
        auto opened = platform::Process::Open(p.pid);
        if (opened && opened->ImagePath().value_or(Path()) == launcher) running = true;
      }
      if (!running) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  TempDir root_;
  Path runtime_, src_, game_;
  std::string ports_, client_;
  std::unique_ptr<tools::PatchServer> server_;
};

TEST_F(LauncherRun, UpdatesTheFolderStartsTheGameAndExitsZero) {
  std::filesystem::copy_file(testing::FakeClientProgram(), src_ / "Norva-Main.exe");
  ASSERT_TRUE(Publish("20260101-000001"));
  ASSERT_NO_FATAL_FAILURE(Serve());
  ConfigureClient();

  const testing::Ran ran = RunLauncher();
  EXPECT_EQ(ran.status, 0) << ran.out;
  for (const char* f : {"data/world.pak", "readme.txt", "Norva-Main.exe"}) {
    EXPECT_EQ(testing::Fingerprint(game_ / f), testing::Fingerprint(src_ / f)) << f;
  }
  EXPECT_NE(Read(game_ / ".norva" / "state.json").find("\"version\":\"20260101-000001\""),
            std::string::npos);
  EXPECT_FALSE(Stat(game_ / "launcher-error.txt"));
  // The game started from the folder, after the network mode file was written.
  const auto log = testing::ClientLog(game_);
  ASSERT_FALSE(log.empty());
  EXPECT_NE(log.front().find("retea=live"), std::string::npos) << log.front();
}

TEST_F(LauncherRun, AFailedRunLeavesTheErrorFileAndACrashReport) {
  ASSERT_TRUE(Publish("20260101-000002"));  // a release without the game client
  ASSERT_NO_FATAL_FAILURE(Serve());

  const testing::Ran ran = RunLauncher();
  EXPECT_EQ(ran.status, 0) << ran.out;
  const std::string error = Read(game_ / "launcher-error.txt");
  const std::string want = " nu gasesc Norva-Main.exe langa lansator";
  ASSERT_TRUE(error.ends_with(want)) << error;
  // RFC 3339 local time to the second with the zone, then one space.
  const std::string time = error.substr(0, error.size() - want.size());
  EXPECT_TRUE(time.size() == 20 || time.size() == 25) << time;
  EXPECT_EQ(time[10], 'T');
  EXPECT_EQ(std::filesystem::status(game_ / "launcher-error.txt").permissions() &
                std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  const std::string crash = Read(root_.path() / "reports" / "crash.jsonl");
  EXPECT_NE(crash.find("\"error\":\"nu gasesc Norva-Main.exe langa lansator\""), std::string::npos)
      << crash;
}

TEST_F(LauncherRun, RestartsIntoTheLauncherTheReleaseBrings) {
  std::filesystem::copy_file(testing::FakeClientProgram(), src_ / "Norva-Main.exe");
  // The release's launcher: the same program with other bytes, so that it differs.
  ASSERT_FALSE(WriteFile(src_ / "norva", Read(kBin / "norva") + "release 2"));
  ASSERT_TRUE(Publish("20260101-000003"));
  ASSERT_NO_FATAL_FAILURE(Serve());
  ConfigureClient();

  const testing::Ran ran = RunLauncher();
  EXPECT_EQ(ran.status, 0) << ran.out;
  EXPECT_EQ(testing::Fingerprint(game_ / "norva"), testing::Fingerprint(src_ / "norva"));
  EXPECT_EQ(testing::Fingerprint(game_ / "norva.vechi"), testing::Fingerprint(kBin / "norva"));
  EXPECT_FALSE(Stat(game_ / "norva_nou"));
  // The new launcher, up to date at once, starts the game and ends by itself.
  for (int i = 0; i < 3000 && testing::ClientLog(game_).size() < 2; ++i) {
    std::this_thread::sleep_for(10ms);
  }
  const auto log = testing::ClientLog(game_);
  ASSERT_GE(log.size(), 2u);
  EXPECT_NE(log.back().find("end exit=0"), std::string::npos) << log.back();
  EXPECT_TRUE(WaitUntilNoLauncherRuns(30s));  // it holds the player ports until it ends
  EXPECT_FALSE(Stat(game_ / "launcher-error.txt"));
}

}  // namespace
}  // namespace norva
