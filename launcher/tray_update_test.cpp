#include "launcher/tray_update.h"

#include <gtest/gtest.h>

#include <algorithm>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "base/testing/temp_dir.h"
#include "base/testing/wait.h"
#include "platform/process.h"
#include "tests/fake_client.h"

namespace norva::launcher {
namespace {

// Whether the process list shows `pid` as ZurinTray.exe, looked at every 10 ms: listing
// processes reads every process's files.
bool waitUntilListed(std::uint32_t pid) {
  return norva::testing::WaitUntil(
      [pid] {
        const auto running = platform::ListProcesses().value();
        return std::any_of(running.begin(), running.end(), [pid](const auto& p) {
          return p.pid == pid && p.name == "ZurinTray.exe";
        });
      },
      {.period = std::chrono::milliseconds(10)});
}

// A long-running program named ZurinTray.exe in `folder`, once the process list shows it.
platform::Process startTray(const Path& folder) {
  std::filesystem::copy_file(testing::FakeClientProgram(), folder / "ZurinTray.exe");
  testing::ConfigureFakeClient(folder, "asteapta=never\n");
  platform::Process tray =
      platform::Process::Start({folder / "ZurinTray.exe", {}, folder, std::nullopt}).value();
  if (!waitUntilListed(tray.Pid()))
    ADD_FAILURE() << "ZurinTray.exe never showed in the process list";
  return tray;
}

TEST(StopZurinTray, EndsOnlyTheCopyFromTheGameFolder) {
  TempDir game, other;
  platform::Process mine = startTray(game.path());
  platform::Process theirs = startTray(other.path());

  ASSERT_FALSE(inainteDeInlocuire(game.path(), "bin/ZurinTray.exe"));  // not the top level
  EXPECT_FALSE(mine.WaitFor(std::chrono::milliseconds(50)).value());

  ASSERT_FALSE(inainteDeInlocuire(game.path(), "zurintray.EXE"));
  EXPECT_TRUE(mine.WaitFor(std::chrono::seconds(5)).value());
  EXPECT_FALSE(theirs.WaitFor(std::chrono::milliseconds(50)).value());

  ASSERT_FALSE(theirs.Terminate());
  const Error left = stopZurinTrayForUpdate(game.path());
  EXPECT_FALSE(left) << left.Message();  // none left from the game folder
}

#ifndef _WIN32
// Another user's copy from the same folder is another installation's: it is left running.
// Needs root, to start it as someone else.
TEST(StopZurinTray, LeavesAnotherUsersCopyAlone) {
  if (::geteuid() != 0 || !Stat("/usr/bin/setpriv")) GTEST_SKIP() << "needs root and setpriv";
  TempDir game;
  std::filesystem::permissions(game.path(), std::filesystem::perms::owner_all |
                                                std::filesystem::perms::group_exec |
                                                std::filesystem::perms::others_exec);
  std::filesystem::copy_file("/bin/sleep", game.path() / "ZurinTray.exe");
  auto theirs = platform::Process::Start({"/usr/bin/setpriv",
                                          {"--reuid=65534", "--regid=65534", "--clear-groups",
                                           PathToUtf8(game.path() / "ZurinTray.exe"), "60"},
                                          game.path(),
                                          std::nullopt});
  ASSERT_TRUE(theirs) << theirs.error().Message();
  ASSERT_TRUE(waitUntilListed(theirs->Pid())) << "ZurinTray.exe never showed in the process list";
  EXPECT_FALSE(stopZurinTrayForUpdate(game.path()));
  EXPECT_FALSE(theirs->WaitFor(std::chrono::milliseconds(50)).value());
  ASSERT_FALSE(theirs->Terminate());
  EXPECT_TRUE(theirs->Wait());
}
#endif

}  // namespace
}  // namespace norva::launcher
