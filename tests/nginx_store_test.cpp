// A published store served by nginx as plain static files, with the configuration in
// tests/nginx: the launcher and norva-release fetch install from it, update from it, and
// refuse a pointer that the release key did not sign.
#include <signal.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <norva/build_settings.h>

#include <filesystem>
#include <map>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/files.h"
#include "base/strings.h"
#include "base/testing/temp_dir.h"
#include "tests/fake_client.h"
#include "tests/testing/launcher_apart.h"
#include "tests/testing/nginx.h"
#include "tests/testing/releases.h"
#include "tests/testing/subprocess.h"
#include "tools/release_key.h"
#include "tools/testing/release_program.h"

namespace norva {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

const Path kBin = NORVA_BIN_DIR;
class NginxStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Stat(testing::kNginxProgram))
      GTEST_SKIP() << "nginx is not installed (scripts/setup installs it)";
    if (!build::kTestHooks) GTEST_SKIP() << "needs a test build (-DNORVA_TEST_HOOKS=ON)";
    ASSERT_TRUE(apart_.Make(root_.path()));
    ASSERT_TRUE(testing::MakeSourceAndGame(root_.path(), 1'500'000, 1));
    std::filesystem::copy_file(testing::FakeClientProgram(), src_ / "Norva-Main.exe");
    ASSERT_TRUE(testing::PublishFolder(src_, Store(), "20260101-000001", NORVA_DEV_KEY));
    nginx_ = std::make_unique<testing::TestNginx>(
        Path(NORVA_SOURCE_DIR) / "tests/nginx/store.conf", root_.path() / "nginx",
        std::map<std::string, std::string>{{"STORE", PathToUtf8(Store())}});
    ASSERT_TRUE(nginx_->running()) << nginx_->Log("error.log");
    ASSERT_FALSE(WriteFile(game_ / "patch.txt", nginx_->BaseURL() + "\n"));
    testing::ConfigureFakeClient(game_, apart_.ClientConfig());
  }

  Path Store() const { return root_.path() / "store"; }

  // The launcher from the game folder, as a player starts it, headless.
  testing::Ran runLauncher() {
    const Path launcher = game_ / "norva";
    EXPECT_TRUE(testing::PlaceProgram(kBin / "norva", launcher));
    std::map<std::string, std::string> env = {{"NORVA_UI", "simplu"}};
    apart_.AddTo(env);
    return testing::Run({.argv = {PathToUtf8(launcher)},
                         .env = std::move(env),
                         .unset = {"DISPLAY", "WAYLAND_DISPLAY"},
                         .cwd = PathToUtf8(root_.path())},
                        90s);
  }

  tools::testing::Outcome fetchInto(const std::string& folder) {
    const std::string pub =
        HexEncode(tools::ReleaseKey::Load(NORVA_DEV_KEY).value().PublicKey().value());
    return tools::testing::RunRelease(
        NORVA_RELEASE_BIN, root_.path(),
        fmt::format("fetch --base {} --pub {} --dir '{}'", nginx_->BaseURL(), pub,
                    PathToUtf8(root_.path() / folder)));
  }

  void expectGameAt(const Path& folder, const std::string& version) {
    for (const char* f : {"data/world.pak", "readme.txt", "Norva-Main.exe"}) {
      EXPECT_EQ(ReadFile(folder / f).value_or("<missing>"), ReadFile(src_ / f).value()) << f;
    }
    EXPECT_THAT(ReadFile(folder / ".norva" / "state.json").value_or(""),
                HasSubstr("\"version\":\"" + version + "\""));
  }

  TempDir root_;
  testing::LauncherApart apart_;
  // As testing::MakeSourceAndGame lays them out.
  const Path src_ = root_.path() / "src";
  const Path game_ = root_.path() / "game";
  std::unique_ptr<testing::TestNginx> nginx_;
};

TEST_F(NginxStoreTest, InstallUpdateAndRefusalOfAPointerTheKeyDidNotSign) {
  // A fresh install by the launcher, which then starts the game; and by the engine alone.
  testing::Ran ran = runLauncher();
  EXPECT_EQ(ran.status, 0) << ran.out;
  expectGameAt(game_, "20260101-000001");
  EXPECT_FALSE(Stat(game_ / "launcher-error.txt"));
  EXPECT_FALSE(testing::ClientLog(game_).empty());
  tools::testing::Outcome fetched = fetchInto("fetched");
  ASSERT_EQ(fetched.status, 0) << fetched.err;
  expectGameAt(root_.path() / "fetched", "20260101-000001");

  // An update: the world changes at its end.
  ASSERT_FALSE(
      WriteFile(src_ / "data" / "world.pak",
                ReadFile(src_ / "data" / "world.pak").value() + testing::RandomBytes(400'000, 2)));
  ASSERT_TRUE(testing::PublishFolder(src_, Store(), "20260102-000001", NORVA_DEV_KEY));
  ran = runLauncher();
  EXPECT_EQ(ran.status, 0) << ran.out;
  expectGameAt(game_, "20260102-000001");
  fetched = fetchInto("fetched");
  ASSERT_EQ(fetched.status, 0) << fetched.err;
  const auto result = nlohmann::json::parse(fetched.out);
  EXPECT_EQ(result["VerifyFailed"], nlohmann::json({"data/world.pak"}));
  EXPECT_GT(result["Reused"], 1'000'000);
  expectGameAt(root_.path() / "fetched", "20260102-000001");

  // A release signed with another key: nothing of it is downloaded, the folders stay and
  // the player is asked whether to play with them.
  const Path other_key = root_.path() / "other.key";
  ASSERT_FALSE(tools::ReleaseKey::Generate().value().Save(other_key));
  ASSERT_FALSE(WriteFile(src_ / "readme.txt", "forged\n"));
  ASSERT_TRUE(testing::PublishFolder(src_, Store(), "20260103-000001", other_key));
  const std::size_t before = nginx_->Log("access.log").size();
  const std::size_t started = testing::ClientLog(game_).size();
  ran = runLauncher();
  EXPECT_EQ(ran.status, 0) << ran.out;
  EXPECT_EQ(testing::ClientLog(game_).size(), started);  // the headless answer is no
  fetched = fetchInto("fetched");
  EXPECT_EQ(fetched.status, 1);
  EXPECT_EQ(fetched.err, "norva-release fetch: the release is not signed with the Norva key\n");
  const std::string requests = nginx_->Log("access.log").substr(before);
  EXPECT_THAT(requests, HasSubstr("GET /latest.json"));
  EXPECT_THAT(requests, Not(HasSubstr("/manifests/")));
  EXPECT_THAT(requests, Not(HasSubstr("/chunks/")));
  EXPECT_EQ(ReadFile(game_ / "readme.txt").value_or(""), "Norva\n");
  EXPECT_EQ(ReadFile(root_.path() / "fetched" / "readme.txt").value_or(""), "Norva\n");
}

}  // namespace
}  // namespace norva
