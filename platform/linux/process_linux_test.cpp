// Linux details of the process list: names as started, scripts, zombies.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <thread>

#include "base/testing/temp_dir.h"
#include "base/testing/wait.h"
#include "platform/process.h"
#include "tests/fake_client.h"

namespace norva::platform {
namespace {

using namespace std::chrono_literals;

std::optional<std::string> listedName(std::uint32_t pid) {
  const auto list = ListProcesses();
  for (const auto& entry : list.value()) {
    if (entry.pid == pid) return entry.name;
  }
  return std::nullopt;
}

// A script that runs until a file "stop" appears beside it.
Path writeScript(const Path& folder, const std::string& name) {
  const Path script = folder / name;
  EXPECT_FALSE(WriteFile(
      script, "#!/bin/sh\nwhile [ ! -e \"$(dirname \"$0\")/stop\" ]; do sleep 0.02; done\n"));
  ::chmod(script.c_str(), 0755);
  return script;
}

TEST(ProcessListLinux, ProgramsAndScriptsCountUnderTheirNameAsStarted) {
  TempDir dir;
  std::filesystem::copy_file(norva::testing::FakeClientProgram(),
                             dir.path() / "Norva-Main-Long-Name.exe");
  ASSERT_FALSE(WriteFile(dir.path() / "client-test.txt", "asteapta=stop\n"));
  const Path programs[] = {
      dir.path() / "Norva-Main-Long-Name.exe",           // longer than the kernel keeps
      writeScript(dir.path(), "Norva-Main.exe"),         // the interpreter's name is not it
      writeScript(dir.path(), "Norva-Main-Script.exe"),  // both
  };
  std::vector<Process> running;
  for (const Path& program : programs) {
    auto process = Process::Start({program, {}, dir.path(), {}});
    ASSERT_TRUE(process) << process.error().Message();
    running.push_back(std::move(*process));
  }
  for (std::size_t i = 0; i < running.size(); ++i) {
    EXPECT_EQ(listedName(running[i].Pid()), programs[i].filename().string());
  }
  ASSERT_FALSE(WriteFile(dir.path() / "stop", ""));
  for (auto& process : running) EXPECT_TRUE(process.Wait());
}

TEST(ProcessListLinux, ZombiesDoNotCountAndUnwaitedChildrenAreCollected) {
  TempDir dir;
  norva::testing::InstallFakeClient(dir.path());
  std::uint32_t pid = 0;
  const Path stat_file = [&] {
    auto process = Process::Start({dir.path() / "Norva-Main.exe", {}, dir.path(), {}});
    EXPECT_TRUE(process);
    pid = process->Pid();
    const Path stat = "/proc/" + std::to_string(pid) + "/stat";
    // Ended but not collected while this handle lives: a zombie.
    EXPECT_TRUE(norva::testing::WaitUntil(
        [&] { return ReadFile(stat).value_or("").find(") Z ") != std::string::npos; },
        {.period = 2ms}));
    EXPECT_EQ(listedName(pid), std::nullopt);
    return stat;
  }();
  (void)norva::testing::WaitUntil([&] { return !std::filesystem::exists(stat_file); },
                                  {.period = 5ms});  // asserted below
  EXPECT_FALSE(std::filesystem::exists(stat_file)) << "process " << pid << " was not collected";
}

TEST(ProcessLinux, TerminatedBySignal) {
  TempDir dir;
  norva::testing::InstallFakeClient(dir.path(), "asteapta=never\n");
  auto process = Process::Start({dir.path() / "Norva-Main.exe", {}, dir.path(), {}});
  ASSERT_TRUE(process);
  ASSERT_FALSE(process->Terminate());
  auto status = process->Wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->signal, SIGKILL);
  EXPECT_FALSE(status->Success());
}

TEST(ProcessLinux, NoElevatedStart) {
  EXPECT_TRUE(StartElevated("/bin/true", "/", true));
}

// Between the kill and its collection the /proc entry stays, without the image link.
TEST(ProcessLinux, AKilledProcessNotYetCollectedIsGone) {
  TempDir dir;
  norva::testing::InstallFakeClient(dir.path(), "asteapta=never\n");
  auto process = Process::Start({dir.path() / "Norva-Main.exe", {}, dir.path(), {}});
  ASSERT_TRUE(process) << process.error().Message();
  ASSERT_FALSE(process->Terminate());
  ASSERT_TRUE(process->WaitFor(10s).value());
  auto image = process->ImagePath();
  ASSERT_FALSE(image);
  EXPECT_TRUE(Is(image.error(), ErrProcessGone)) << image.error().Message();
  auto owner = process->OfThisUser();
  ASSERT_FALSE(owner);
  EXPECT_TRUE(Is(owner.error(), ErrProcessGone)) << owner.error().Message();
}

}  // namespace
}  // namespace norva::platform
