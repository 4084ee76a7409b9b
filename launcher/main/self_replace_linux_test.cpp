// The restart after an update, with shell scripts standing in for launchers.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "base/testing/temp_dir.h"
#include "base/testing/wait.h"
#include "launcher/main/self_replace.h"
#include "launcher/testing/own_tunnel.h"

namespace norva::launcher {
namespace {

using namespace std::chrono_literals;

class Reporneste : public ::testing::Test {
 protected:
  // A launcher under this program's own name that leaves `semn` in its folder when it runs.
  void writeLauncher(const std::string& nume, const std::string& semn, int mod) {
    const Path p = dir_.path() / nume;
    ASSERT_FALSE(WriteFile(p, "#!/bin/sh\necho > " + semn + "\n", mod));
    ::chmod(p.c_str(), mod);
  }
  bool waitForFile(const std::string& nume) {
    return norva::testing::WaitUntil([&] { return static_cast<bool>(Stat(dir_.path() / nume)); },
                                     {.period = 5ms});
  }

  TempDir dir_;
  const std::string eu_ = numeleMeu();
  const numeleTunelului tunel_ = OwnTunnelNames();
};

TEST_F(Reporneste, StartsTheStagedLauncherItMovedInMadeRunnable) {
  writeLauncher(eu_, "vechiul", 0755);
  writeLauncher(numeleNou(eu_), "noul", 0644);  // as the update wrote it
  const auto r = reporneste(dir_.path(), "", tunel_);
  EXPECT_FALSE(r.err) << r.err.Message();
  ASSERT_TRUE(r.pornit);
  EXPECT_TRUE(waitForFile("noul"));
  EXPECT_FALSE(Stat(dir_.path() / "vechiul"));
  EXPECT_TRUE(Stat(dir_.path() / (eu_ + ".vechi")));
}

// An old copy that cannot be removed keeps the staged launcher out: the running version
// goes on, and the staged one waits for the next start.
TEST_F(Reporneste, NoRestartWhenTheStagedLauncherCouldNotBeMovedIn) {
  writeLauncher(eu_, "vechiul", 0755);
  writeLauncher(numeleNou(eu_), "noul", 0644);
  ASSERT_FALSE(MakeDirs(dir_.path() / (eu_ + ".vechi") / "in-use"));
  const auto r = reporneste(dir_.path(), "", tunel_);
  EXPECT_FALSE(r.err) << r.err.Message();
  EXPECT_FALSE(r.pornit);
  EXPECT_TRUE(Stat(dir_.path() / numeleNou(eu_)));
  EXPECT_EQ(ReadFile(dir_.path() / eu_).value_or(""), "#!/bin/sh\necho > vechiul\n");
}

}  // namespace
}  // namespace norva::launcher
