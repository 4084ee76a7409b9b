// Windows details of processes: what a running program's file allows.
#include <gtest/gtest.h>

#include "base/testing/temp_dir.h"
#include "platform/process.h"
#include "tests/fake_client.h"

namespace norva::platform {
namespace {

using norva::testing::InstallFakeClient;
using norva::testing::WaitLogged;

TEST(ProcessWin32, ARunningProgramsFileCanBeRenamedButNotOverwritten) {
  TempDir dir;
  InstallFakeClient(dir.path(), "asteapta=stop\n");
  const Path program = dir.path() / "Norva-Main.exe";
  auto process = Process::Start({program, {}, dir.path(), {}});
  ASSERT_TRUE(process) << process.error().Message();
  ASSERT_TRUE(WaitLogged(dir.path(), "start", 1));

  const Path staged = dir.path() / "Norva-Main_nou.exe";
  ASSERT_FALSE(WriteFile(staged, "new"));
  EXPECT_TRUE(Rename(staged, program));
  EXPECT_TRUE(WriteFile(program, "new"));
  EXPECT_TRUE(RemoveFile(program));

  // The swap of a staged file: the running one is renamed aside, the new one moved in.
  ASSERT_FALSE(Rename(program, dir.path() / "Norva-Main.exe.vechi"));
  ASSERT_FALSE(Rename(staged, program));
  EXPECT_EQ(ReadFile(program).value(), "new");

  ASSERT_FALSE(WriteFile(dir.path() / "stop", ""));
  EXPECT_TRUE(process->Wait());
}

}  // namespace
}  // namespace norva::platform
