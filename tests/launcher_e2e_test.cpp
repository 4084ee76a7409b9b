// The built launcher as a player runs it: copied into a game folder whose patch.txt points
// at a local patch server, with no display and the native presentation.
#include <gtest/gtest.h>

#include <norva/build_settings.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/files.h"
#include "base/testing/temp_dir.h"
#include "base/testing/wait.h"
#include "game-transport/testing/test_net.h"
#include "platform/process.h"
#include "tests/fake_client.h"
#include "tests/testing/launcher_apart.h"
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
    ASSERT_TRUE(apart_.Make(root_.path()));
    ASSERT_TRUE(testing::MakeSourceAndGame(root_.path(), 700'000, 1));
  }

  ::testing::AssertionResult publishRelease(const std::string& version) {
    return testing::PublishFolder(src_, root_.path() / "store", version, NORVA_DEV_KEY);
  }

  void serve() {
    auto server = testing::ServeStore(root_.path());
    ASSERT_TRUE(server) << server.error().Message();
    server_ = std::move(*server);
    ASSERT_FALSE(WriteFile(game_ / "patch.txt", server_->BaseURL() + "\n"));
  }

  // Runs the launcher (`build`: norva, or norva-tls for the build with a game TLS identity)
  // from the game folder as the player would, headless.
  testing::Ran RunLauncher(const std::string& build = "norva",
                           std::map<std::string, std::string> env = {}) {
    EXPECT_TRUE(testing::PlaceProgram(kBin / build, game_ / "norva"));
    return runLauncherInPlace(std::move(env));
  }

  // Runs the launcher that the game folder holds now.
  testing::Ran runLauncherInPlace(std::map<std::string, std::string> env = {}) {
    const Path launcher = game_ / "norva";
    env.emplace("NORVA_UI", "simplu");
    apart_.AddTo(env);
    return testing::Run({.argv = {PathToUtf8(launcher)},
                         .env = std::move(env),
                         .unset = {"DISPLAY", "WAYLAND_DISPLAY"},
                         .cwd = PathToUtf8(root_.path()),
                         .withStderr = true},
                        90s);
  }

  std::string Read(const Path& p) { return ReadFile(p).value_or("<missing>"); }

  // Serves the store and records the path of every store request.
  void serveCounting() {
    tools::PatchServerOptions options;
    options.store = root_.path() / "store";
    options.reports = root_.path() / "reports";
    options.onFile = [this](const std::string& rel) {
      std::lock_guard lock(requestsMu_);
      requests_.push_back(rel);
    };
    auto server = tools::PatchServer::Start(options);
    ASSERT_TRUE(server) << server.error().Message();
    server_ = std::move(*server);
    ASSERT_FALSE(WriteFile(game_ / "patch.txt", server_->BaseURL() + "\n"));
  }
  // The store requests since the last call, in order.
  std::vector<std::string> requestedSinceLast() {
    std::lock_guard lock(requestsMu_);
    return std::exchange(requests_, {});
  }

  // Runs norva-release, the operator's tool, on this test's store.
  testing::Ran release(const std::string& args) {
    testing::Launch launch;
    launch.argv = {"/bin/sh", "-c", PathToUtf8(kBin / "norva-release") + " " + args};
    launch.withStderr = true;
    return testing::Run(launch, 60s);
  }
  std::string store() const { return "'" + PathToUtf8(root_.path() / "store") + "'"; }
  testing::Ran announce(const std::string& version, const std::string& more = "") {
    return release(
        fmt::format("publish --src '{}' --store {} --version {} --build-id b-{} --key "
                    "'{}' --upcoming {}",
                    PathToUtf8(src_), store(), version, version, NORVA_DEV_KEY, more));
  }
  testing::Ran promote(const std::string& version) {
    return release(
        fmt::format("promote --store {} --version {} --key '{}'", store(), version, NORVA_DEV_KEY));
  }

  // The launcher started as the player would, left running.
  std::unique_ptr<testing::Subprocess> startLauncher() {
    EXPECT_TRUE(testing::PlaceProgram(kBin / "norva", game_ / "norva"));
    std::map<std::string, std::string> env{{"NORVA_UI", "simplu"}};
    apart_.AddTo(env);
    return std::make_unique<testing::Subprocess>(
        testing::Launch{.argv = {PathToUtf8(game_ / "norva")},
                        .env = std::move(env),
                        .unset = {"DISPLAY", "WAYLAND_DISPLAY"},
                        .cwd = PathToUtf8(root_.path()),
                        .withStderr = true});
  }

  // The chunk objects of the game folder's pre-load.
  std::set<std::string> preloaded() {
    std::set<std::string> ids;
    for (const std::string& name :
         ListDir(game_ / ".norva" / "preload").value_or(std::vector<std::string>{})) {
      if (name.size() == 64) ids.insert(name);
    }
    return ids;
  }

  // The game clients of this test go by this test's client name.
  void ConfigureClient() { testing::ConfigureFakeClient(game_, apart_.ClientConfig()); }

  // True once no process runs the launcher of this game folder (bounded by `limit`).
  bool waitUntilNoLauncherRuns(std::chrono::milliseconds limit) {
    const Path launcher = game_ / "norva";
    return testing::WaitUntil(
        [&] {
          for (const auto& p :
               platform::ListProcesses().value_or(std::vector<platform::ProcessEntry>{})) {
            if (p.name != "norva") continue;
            auto opened = platform::Process::Open(p.pid);
            if (opened && opened->ImagePath().value_or(Path()) == launcher) return false;
          }
          return true;
        },
        {.limit = limit, .period = 20ms});
  }

  TempDir root_;
  testing::LauncherApart apart_;
  // As testing::MakeSourceAndGame lays them out.
  const Path src_ = root_.path() / "src";
  const Path game_ = root_.path() / "game";
  std::unique_ptr<tools::PatchServer> server_;
  std::mutex requestsMu_;
  std::vector<std::string> requests_;
};

// The chunk IDs among store requests, each with the number of times it was asked for.
std::map<std::string, int> chunkRequests(const std::vector<std::string>& requests) {
  std::map<std::string, int> ids;
  for (const std::string& rel : requests) {
    if (rel.starts_with("chunks/")) ++ids[rel.substr(rel.rfind('/') + 1)];
  }
  return ids;
}

TEST_F(LauncherRun, UpdatesTheFolderStartsTheGameAndExitsZero) {
  std::filesystem::copy_file(testing::FakeClientProgram(), src_ / "Norva-Main.exe");
  ASSERT_TRUE(publishRelease("20260101-000001"));
  ASSERT_NO_FATAL_FAILURE(serve());
  ConfigureClient();

  const testing::Ran ran = RunLauncher();
  EXPECT_EQ(ran.status, 0) << ran.out;
  for (const char* f : {"data/world.pak", "readme.txt", "Norva-Main.exe"}) {
    EXPECT_EQ(testing::Fingerprint(game_ / f), testing::Fingerprint(src_ / f)) << f;
  }
  EXPECT_NE(Read(game_ / ".norva" / "state.json").find("\"version\":\"20260101-000001\""),
            std::string::npos);
  EXPECT_FALSE(Stat(game_ / "launcher-error.txt"));
  // The web view runtime to offer is a Windows one: not asked about, nothing written.
  EXPECT_FALSE(Stat(game_ / "webview2-refuzat.txt"));
  EXPECT_EQ(ran.out.find("WebView2"), std::string::npos) << ran.out;
  // The game started from the folder, after the network mode file was written.
  const auto log = testing::ClientLog(game_);
  ASSERT_FALSE(log.empty());
  EXPECT_NE(log.front().find("retea=live"), std::string::npos) << log.front();
}

TEST_F(LauncherRun, AFailedRunLeavesTheErrorFileAndACrashReport) {
  ASSERT_TRUE(publishRelease("20260101-000002"));  // a release without the game client
  ASSERT_NO_FATAL_FAILURE(serve());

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
  // Without a window the player reads it where the launcher was started from.
  EXPECT_NE(ran.out.find("Nu a mers: nu gasesc Norva-Main.exe langa lansator\n"), std::string::npos)
      << ran.out;
}

TEST_F(LauncherRun, RestartsIntoTheLauncherTheReleaseBrings) {
  std::filesystem::copy_file(testing::FakeClientProgram(), src_ / "Norva-Main.exe");
  // The release's launcher: the same program with other bytes, so that it differs.
  ASSERT_FALSE(WriteFile(src_ / "norva", Read(kBin / "norva") + "release 2"));
  ASSERT_TRUE(publishRelease("20260101-000003"));
  ASSERT_NO_FATAL_FAILURE(serve());
  ConfigureClient();

  const testing::Ran ran = RunLauncher();
  EXPECT_EQ(ran.status, 0) << ran.out;
  EXPECT_EQ(testing::Fingerprint(game_ / "norva"), testing::Fingerprint(src_ / "norva"));
  EXPECT_EQ(testing::Fingerprint(game_ / "norva.vechi"), testing::Fingerprint(kBin / "norva"));
  EXPECT_FALSE(Stat(game_ / "norva_nou"));
  // The new launcher, up to date at once, starts the game and ends by itself.
  (void)testing::WaitUntil([&] { return testing::ClientLog(game_).size() >= 2; },
                           {.period = 10ms});  // asserted below
  const auto log = testing::ClientLog(game_);
  ASSERT_GE(log.size(), 2u);
  EXPECT_NE(log.back().find("end exit=0"), std::string::npos) << log.back();
  EXPECT_TRUE(waitUntilNoLauncherRuns(30s));  // it holds the player ports until it ends
  EXPECT_FALSE(Stat(game_ / "launcher-error.txt"));
}

// A build with a game TLS identity starts this system's client when it carries the tunnel's
// marker, and carries its connection over TLS to the identity's host.
TEST_F(LauncherRun, TlsBuildStartsTheGameThroughTheTunnel) {
  using namespace gametransport::testing;
  // The routes fix the ports of a TLS build: player port 30001 is served at 32001 and
  // reaches the game server's 31001. Another program holding one means no test here.
  for (const int port : {31001, 32001}) {
    if (!PortFree(port)) GTEST_SKIP() << "port " << port << " is taken by another program";
  }
  TestAuthority authority;
  const Path roots = root_.path() / "roots.pem";
  ASSERT_FALSE(WriteFile(roots, authority.pem()));
  // The identity "localhost" at the public port of player port 30001.
  TestServer game_server(Tls(authority.Issue("localhost")), "127.0.0.1", 31001);
  std::filesystem::copy_file(testing::FakeClientProgram(), src_ / "Norva-Main.exe");
  ASSERT_TRUE(publishRelease("20260101-000006"));
  ASSERT_NO_FATAL_FAILURE(serve());
  // The client reaches player port 30001 at its loopback port in a TLS build.
  testing::ConfigureFakeClient(game_, apart_.ClientConfig() + "port=32001\n");

  const testing::Ran ran = RunLauncher(
      "norva-tls", {{"SSL_CERT_FILE", PathToUtf8(roots)}, {"NORVA_TEST_PORTS", "30001"}});
  EXPECT_EQ(ran.status, 0) << ran.out;
  EXPECT_FALSE(Stat(game_ / "launcher-error.txt")) << Read(game_ / "launcher-error.txt");
  const auto log = testing::ClientLog(game_);
  ASSERT_EQ(log.size(), 3u) << ran.out;
  EXPECT_NE(log[0].find(" tunel=1 "), std::string::npos) << log[0];
  EXPECT_EQ(log[1], "echo=ok");
  EXPECT_EQ(game_server.accepted(), 1);
}

// An update that ended before its restart leaves the new launcher staged, without the execute
// bit that releases do not carry; the next start swaps it in, and the one after runs it.
TEST_F(LauncherRun, ALauncherSwappedInAtStartRunsAtTheNextStart) {
  std::filesystem::copy_file(testing::FakeClientProgram(), src_ / "Norva-Main.exe");
  ASSERT_FALSE(WriteFile(src_ / "norva", Read(kBin / "norva") + "release 2"));
  ASSERT_TRUE(publishRelease("20260101-000004"));
  ASSERT_NO_FATAL_FAILURE(serve());
  ConfigureClient();
  ASSERT_FALSE(WriteFile(game_ / "norva_nou", Read(src_ / "norva"), 0644));

  const testing::Ran swapped = RunLauncher();
  EXPECT_EQ(swapped.status, 0) << swapped.out;
  EXPECT_EQ(testing::Fingerprint(game_ / "norva"), testing::Fingerprint(src_ / "norva"));
  EXPECT_FALSE(Stat(game_ / "norva_nou"));
  ASSERT_TRUE(waitUntilNoLauncherRuns(30s));

  const testing::Ran next = runLauncherInPlace();
  EXPECT_EQ(next.status, 0) << next.out;
  EXPECT_EQ(testing::CountLogged(game_, "end exit=0"), 2);
  EXPECT_FALSE(Stat(game_ / "launcher-error.txt")) << Read(game_ / "launcher-error.txt");
}

// After swapping in a staged launcher at start, the running file is "norva.vechi"; the
// launcher still knows itself as "norva": the release's launcher is staged, not written
// over "norva", and the launcher restarts into it.
TEST_F(LauncherRun, KeepsTheNameItWasStartedUnderAfterSwappingItselfAside) {
  std::filesystem::copy_file(testing::FakeClientProgram(), src_ / "Norva-Main.exe");
  ASSERT_FALSE(WriteFile(src_ / "norva", Read(kBin / "norva") + "release 2"));
  ASSERT_TRUE(publishRelease("20260101-000005"));
  ASSERT_NO_FATAL_FAILURE(serve());
  ConfigureClient();
  const std::string staged = Read(kBin / "norva") + "staged";
  ASSERT_FALSE(WriteFile(game_ / "norva_nou", staged, 0644));
  ASSERT_FALSE(WriteFile(root_.path() / "staged", staged));  // what norva_nou held

  const testing::Ran ran = RunLauncher();
  EXPECT_EQ(ran.status, 0) << ran.out;
  ASSERT_TRUE(testing::WaitLogged(game_, "end exit=0", 1, 30s));
  ASSERT_TRUE(waitUntilNoLauncherRuns(30s));
  EXPECT_EQ(testing::Fingerprint(game_ / "norva"), testing::Fingerprint(src_ / "norva"));
  EXPECT_EQ(testing::Fingerprint(game_ / "norva.vechi"),
            testing::Fingerprint(root_.path() / "staged"))
      << "the restart swapped the staged one aside";
  EXPECT_FALSE(Stat(game_ / "norva_nou"));
  EXPECT_EQ(testing::CountLogged(game_, "start"), 1) << "the game started once, by the new one";

  const testing::Ran next = runLauncherInPlace();
  EXPECT_EQ(next.status, 0) << next.out;
  EXPECT_EQ(testing::CountLogged(game_, "end exit=0"), 2);
  EXPECT_FALSE(Stat(game_ / "launcher-error.txt")) << Read(game_ / "launcher-error.txt");
}

// An announced release is pre-loaded while the game runs, exactly as much of it as the
// operator's diff says; at go-live the update downloads nothing.
TEST_F(LauncherRun, PreloadsTheAnnouncedReleaseWhileTheGameRunsAndGoesLiveFromIt) {
  std::filesystem::copy_file(testing::FakeClientProgram(), src_ / "Norva-Main.exe");
  const std::string world = testing::RandomBytes(3'000'000, 7);
  ASSERT_FALSE(WriteFile(src_ / "data" / "world.pak", world));
  ASSERT_TRUE(publishRelease("20270101-000000"));
  ASSERT_NO_FATAL_FAILURE(serveCounting());
  testing::ConfigureFakeClient(game_, apart_.ClientConfig());

  // Without an announcement: the pointer, the manifest and each chunk once, nothing more.
  const testing::Ran plain = RunLauncher();
  ASSERT_EQ(plain.status, 0) << plain.out;
  const std::vector<std::string> today = requestedSinceLast();
  ASSERT_GE(today.size(), 3u);
  EXPECT_EQ(today[0], "latest.json");
  EXPECT_EQ(today[1], "manifests/20270101-000000.json.gz");
  for (const auto& [id, n] : chunkRequests(today)) EXPECT_EQ(n, 1) << id;
  EXPECT_EQ(chunkRequests(today).size(), today.size() - 2);
  EXPECT_FALSE(Stat(game_ / ".norva" / "preload"));

  ASSERT_FALSE(WriteFile(src_ / "data" / "world.pak",
                         world.substr(0, 1'500'000) + testing::RandomBytes(900'000, 8)));
  ASSERT_FALSE(WriteFile(src_ / "data" / "new.pak", testing::RandomBytes(1'200'000, 9)));
  ASSERT_FALSE(WriteFile(src_ / "readme.txt", "Norva B\n"));
  const testing::Ran announced = announce("20270201-000000", "--live-at 2027-02-01T12:00:00Z");
  ASSERT_EQ(announced.status, 0) << announced.out;
  const testing::Ran diff =
      release(fmt::format("diff --store {} --json current upcoming", store()));
  ASSERT_EQ(diff.status, 0) << diff.out;
  const auto planned = nlohmann::json::parse(diff.out);

  testing::ConfigureFakeClient(game_, apart_.ClientConfig() + "asteapta=go\n");
  auto launcher = startLauncher();
  ASSERT_TRUE(testing::WaitLogged(game_, "start", 2));
  ASSERT_TRUE(testing::WaitUntil(
      [&] { return static_cast<std::int64_t>(preloaded().size()) == planned["download_chunks"]; },
      {.limit = 60s}))
      << "pre-loaded " << preloaded().size() << " of " << planned["download_chunks"];
  ASSERT_FALSE(WriteFile(game_ / "go", ""));
  EXPECT_EQ(launcher->wait(60s), 0) << launcher->readRest(1s);
  const std::map<std::string, int> fetched = chunkRequests(requestedSinceLast());
  std::int64_t bytes = 0;
  for (const auto& [id, n] : fetched) {
    EXPECT_EQ(n, 1) << id;
    EXPECT_TRUE(preloaded().contains(id)) << id;
    bytes += Stat(root_.path() / "store" / "chunks" / id.substr(0, 2) / id)->size;
  }
  EXPECT_EQ(static_cast<std::int64_t>(fetched.size()), planned["download_chunks"]);
  EXPECT_EQ(bytes, planned["download_bytes"]);
  EXPECT_NE(Read(root_.path() / "reports" / "report.jsonl").find("\"phase\":\"preload\""),
            std::string::npos);

  // Go-live.
  ASSERT_EQ(promote("20270201-000000").status, 0);
  testing::ConfigureFakeClient(game_, apart_.ClientConfig());
  const testing::Ran live = runLauncherInPlace();
  EXPECT_EQ(live.status, 0) << live.out;
  EXPECT_TRUE(chunkRequests(requestedSinceLast()).empty());
  for (const char* f : {"data/world.pak", "data/new.pak", "readme.txt", "Norva-Main.exe"}) {
    EXPECT_EQ(testing::Fingerprint(game_ / f), testing::Fingerprint(src_ / f)) << f;
  }
  EXPECT_FALSE(Stat(game_ / ".norva" / "preload"));
  EXPECT_NE(Read(game_ / ".norva" / "state.json").find("\"version\":\"20270201-000000\""),
            std::string::npos);
}

// A launcher killed while it pre-loads: the next start goes on, and fetches no object that
// the folder already stored.
TEST_F(LauncherRun, APreloadCutShortGoesOnAtTheNextStartWithoutFetchingAgain) {
  std::filesystem::copy_file(testing::FakeClientProgram(), src_ / "Norva-Main.exe");
  ASSERT_TRUE(publishRelease("20270101-000000"));
  ASSERT_NO_FATAL_FAILURE(serveCounting());
  ASSERT_FALSE(WriteFile(src_ / "data" / "new.pak", testing::RandomBytes(3'000'000, 11)));
  // Slow enough to be cut short after the first objects.
  ASSERT_EQ(announce("20270201-000000", "--rate 600000").status, 0);

  testing::ConfigureFakeClient(game_, apart_.ClientConfig() + "asteapta=go\n");
  auto first = startLauncher();
  ASSERT_TRUE(testing::WaitUntil([&] { return preloaded().size() >= 2; }, {.limit = 60s}));
  first->kill();
  ASSERT_TRUE(first->wait(30s));
  const std::set<std::string> stored = preloaded();
  ASSERT_FALSE(WriteFile(game_ / "go", ""));  // the game of the killed launcher ends
  ASSERT_TRUE(testing::WaitLogged(game_, "end", 1));
  ASSERT_TRUE(waitUntilNoLauncherRuns(30s));
  (void)requestedSinceLast();

  testing::ConfigureFakeClient(game_, apart_.ClientConfig() + "asteapta=go2\n");
  auto second = startLauncher();
  const testing::Ran diff =
      release(fmt::format("diff --store {} --json current upcoming", store()));
  const auto planned = nlohmann::json::parse(diff.out);
  ASSERT_TRUE(testing::WaitUntil(
      [&] { return static_cast<std::int64_t>(preloaded().size()) == planned["download_chunks"]; },
      {.limit = 60s}));
  ASSERT_FALSE(WriteFile(game_ / "go2", ""));
  EXPECT_EQ(second->wait(60s), 0) << second->readRest(1s);
  for (const auto& [id, n] : chunkRequests(requestedSinceLast())) {
    EXPECT_FALSE(stored.contains(id)) << id << " was stored before the kill";
    EXPECT_EQ(n, 1) << id;
  }
}

}  // namespace
}  // namespace norva
