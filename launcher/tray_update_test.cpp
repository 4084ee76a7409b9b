#include "launcher/tray_update.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/testing/temp_dir.h"
#include "platform/process.h"
#include "tests/fake_client.h"

namespace norva::launcher {
namespace {

// A long-running program named ZurinTray.exe in `folder`, once the process list shows it.
platform::Process StartTray(const Path& folder) {
  std::filesystem::copy_file(testing::FakeClientProgram(), folder / "ZurinTray.exe");
  testing::ConfigureFakeClient(folder, "asteapta=never\n");
  auto tray = platform::Process::Start({folder / "ZurinTray.exe", {}, folder, std::nullopt});
  for (int i = 0; i < 500; ++i) {
    const auto running = platform::ListProcesses().value();
    for (const auto& p : running) {
      if (p.pid == tray->pid() && p.name == "ZurinTray.exe") return std::move(*tray);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ADD_FAILURE() << "ZurinTray.exe never showed in the process list";
  return std::move(*tray);
}

TEST(StopZurinTray, EndsOnlyTheCopyFromTheGameFolder) {
  TempDir game, other;
  platform::Process mine = StartTray(game.path());
  platform::Process theirs = StartTray(other.path());

  ASSERT_FALSE(inainteDeInlocuire(game.path(), "bin/ZurinTray.exe"));  // not the top level
  EXPECT_FALSE(mine.WaitFor(std::chrono::milliseconds(50)).value());

  ASSERT_FALSE(inainteDeInlocuire(game.path(), "zurintray.EXE"));
  EXPECT_TRUE(mine.WaitFor(std::chrono::seconds(5)).value());
  EXPECT_FALSE(theirs.WaitFor(std::chrono::milliseconds(50)).value());

  ASSERT_FALSE(theirs.Terminate());
  EXPECT_FALSE(stopZurinTrayForUpdate(game.path()));  // none left from the game folder
}

}  // namespace
}  // namespace norva::launcher
