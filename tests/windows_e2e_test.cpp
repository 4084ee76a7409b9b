// The Windows launcher as a player runs it, under Wine: Norva.exe in a game folder whose
// patch.txt points at the development patch server on this host, updates the folder, starts
// the Windows stand-in client, whose connection goes through the forwarding port to an echo
// server standing in for the game server; a second Norva.exe then starts one more client
// through the first one's ports and exits. Run by scripts/test-windows inside the Wine
// environment that scripts/wine-env prepared:
//
//   norva-windows-e2e WINDOWS_BIN_DIR
#include <gtest/gtest.h>

#include <cstdlib>

#include "base/build_record.h"
#include "base/files.h"
#include "base/strings.h"
#include "base/testing/temp_dir.h"
#include "game-transport/testing/test_net.h"
#include "tests/fake_client.h"
#include "tests/testing/releases.h"
#include "tests/testing/subprocess.h"
#include "tools/patch_server.h"
#include "tools/release_key.h"

namespace norva {
namespace {

using namespace std::chrono_literals;

Path windows_bin;  // from the command line

// The game server stand-in: beside the launcher's own loopback address, so that the
// forwarding port does not lead back to itself.
constexpr const char* kGameServerHost = "127.0.0.2";

// Wine's loader, from the search path.
std::string wineProgram() {
  std::string_view rest = std::getenv("PATH") ? std::getenv("PATH") : "";
  while (!rest.empty()) {
    const std::string_view dir = rest.substr(0, rest.find(':'));
    rest.remove_prefix(std::min(rest.size(), dir.size() + 1));
    const Path candidate = PathFromUtf8(dir) / "wine";
    if (Stat(candidate)) return PathToUtf8(candidate);
  }
  return "wine";
}

class WindowsLauncherRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(windows_bin.empty()) << "usage: norva-windows-e2e WINDOWS_BIN_DIR";
    // A launcher built for players (a release key given) trusts no release that the tests
    // can sign, and reads no test hooks.
    const auto record = ReadBuildRecord(windows_bin / "Norva.exe");
    ASSERT_TRUE(record) << record.error().Message();
    const auto trusted = BuildRecordValue(*record, "NORVA_RELEASE_PUBKEY");
    const auto dev = tools::ReleaseKey::Load(NORVA_DEV_KEY);
    if (!dev || !trusted || ToLower(*trusted) != HexEncode(dev->PublicKey().value())) {
      GTEST_SKIP() << "Norva.exe was built with a release key; the test needs a test build";
    }
    ASSERT_TRUE(testing::MakeSourceAndGame(root_.path(), 3'000'000, 7));
    std::filesystem::copy_file(windows_bin / "Norva-Main.exe", src_ / "Norva-Main.exe");
    ASSERT_TRUE(publishRelease("20260101-000001"));

    auto server = testing::ServeStore(root_.path());
    ASSERT_TRUE(server) << server.error().Message();
    server_ = std::move(*server);

    std::filesystem::copy_file(windows_bin / "Norva.exe", game_ / "Norva.exe");
    ASSERT_FALSE(WriteFile(game_ / "patch.txt", server_->BaseURL() + "\n"));
    ASSERT_FALSE(WriteFile(game_ / "server.txt", std::string(kGameServerHost) + "\n"));
    // The web view's runtime is missing under Wine: refused once already, so not asked.
    ASSERT_FALSE(WriteFile(game_ / "webview2-refuzat.txt", "2026-01-01T00:00:00Z\n"));
    // Each client echoes a line through the forwarding port, then runs until "stop". The
    // launchers forward a free port of this test's own (a test build's NORVA_TEST_PORTS),
    // so that another program holding the player ports does not matter.
    playerPort_ = gametransport::testing::FreePort();
    testing::ConfigureFakeClient(game_, fmt::format("port={}\nasteapta=stop\n", playerPort_));
  }

  ::testing::AssertionResult publishRelease(const std::string& version) {
    return testing::PublishFolder(src_, root_.path() / "store", version, NORVA_DEV_KEY);
  }

  // Norva.exe started from the game folder as the player would. Wine has no web view
  // runtime: the launcher finds none through the loader it carries and shows the native
  // window.
  std::unique_ptr<testing::Subprocess> startLauncher() {
    return std::make_unique<testing::Subprocess>(
        testing::Launch{.argv = {wineProgram(), PathToUtf8(game_ / "Norva.exe")},
                        .env = {{"NORVA_TEST_PORTS", std::to_string(playerPort_)}},
                        .unset = {"NORVA_UI"},
                        .cwd = PathToUtf8(root_.path())});
  }

  std::string Read(const Path& p) { return ReadFile(p).value_or("<missing>"); }

  TempDir root_;
  // As testing::MakeSourceAndGame lays them out.
  const Path src_ = root_.path() / "src";
  const Path game_ = root_.path() / "game";
  int playerPort_ = 0;
  std::unique_ptr<tools::PatchServer> server_;
};

TEST_F(WindowsLauncherRun, UpdatesStartsTheGameThroughItsPortsAndASecondLauncherAddsAClient) {
  gametransport::testing::TestServer game_server(
      gametransport::testing::Plain(gametransport::testing::Behaviour::kEcho), kGameServerHost,
      playerPort_);

  auto first = startLauncher();
  ASSERT_TRUE(testing::WaitLogged(game_, "echo=ok", 1, 120s))
      << "first client: " << ::testing::PrintToString(testing::ClientLog(game_));
  for (const char* f : {"data/world.pak", "readme.txt", "Norva-Main.exe"}) {
    EXPECT_EQ(testing::Fingerprint(game_ / f), testing::Fingerprint(src_ / f)) << f;
  }

  auto second = startLauncher();
  const std::optional<int> second_status = second->wait(120s);
  ASSERT_TRUE(second_status) << "the second launcher did not end";
  EXPECT_EQ(*second_status, 0);
  ASSERT_TRUE(testing::WaitLogged(game_, "echo=ok", 2, 60s))
      << "second client: " << ::testing::PrintToString(testing::ClientLog(game_));
  EXPECT_EQ(testing::CountLogged(game_, "start"), 2);

  ASSERT_FALSE(WriteFile(game_ / "stop", ""));
  const std::optional<int> first_status = first->wait(120s);
  ASSERT_TRUE(first_status) << "the first launcher did not end after its clients";
  EXPECT_EQ(*first_status, 0) << first->readRest(1s);
  EXPECT_EQ(testing::CountLogged(game_, "end exit=0"), 2);
  EXPECT_EQ(game_server.accepted(), 2);
  EXPECT_NE(Read(game_ / ".norva" / "state.json").find("\"version\":\"20260101-000001\""),
            std::string::npos);
  EXPECT_FALSE(Stat(game_ / "launcher-error.txt")) << Read(game_ / "launcher-error.txt");
  // The loader went to the user's folder, not beside the launcher.
  EXPECT_FALSE(Stat(game_ / "WebView2Loader.dll"));
}

// The Windows tools read their arguments from the UTF-16 command line: a file name that no
// ANSI code page spells reaches them whole.
TEST(WindowsTools, ReadTheirArgumentsWhole) {
  ASSERT_FALSE(windows_bin.empty()) << "usage: norva-windows-e2e WINDOWS_BIN_DIR";
  TempDir root;
  const Path folder =
      root.path() / PathFromUtf8("Jocuri \xc8\x98i \xe2\x80\x9eO'Brien\xe2\x80\x9d \xd0\x96");
  ASSERT_FALSE(MakeDirs(folder));
  std::filesystem::copy_file(windows_bin / "Norva.exe", folder / "Norva.exe");
  const testing::Ran ran =
      testing::Run({.argv = {wineProgram(), PathToUtf8(windows_bin / "norva-release.exe"),
                             "build-record", PathToUtf8(folder / "Norva.exe")},
                    .env = {},
                    .unset = {},
                    .cwd = PathToUtf8(root.path())},
                   60s);
  EXPECT_EQ(ran.status, 0) << ran.out;
  EXPECT_NE(ran.out.find("NORVA_PUBLIC="), std::string::npos) << ran.out;
}

}  // namespace
}  // namespace norva

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc == 2) norva::windows_bin = std::filesystem::absolute(norva::PathFromUtf8(argv[1]));
  return RUN_ALL_TESTS();
}
