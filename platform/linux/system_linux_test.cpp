// Linux details of the facts about the computer: the user's cache folder by the XDG rules,
// the descriptor limit.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>

#include "base/testing/scoped_env.h"
#include "platform/system.h"

namespace norva::platform {
namespace {

using norva::testing::ScopedEnv;

TEST(UserCacheFolderLinux, XdgCacheHomeElseTheHomesCache) {
  struct Case {
    const char *xdg, *home;
    std::string folder;
  };
  const Case cases[] = {
      {"/cache", "/home/ana", "/cache"},
      // A relative XDG_CACHE_HOME does not count.
      {"cache", "/home/ana", "/home/ana/.cache"},
      {nullptr, "/home/ana", "/home/ana/.cache"},
      {nullptr, nullptr, ""},
  };
  for (const auto& c : cases) {
    ScopedEnv xdg("XDG_CACHE_HOME", c.xdg), home("HOME", c.home);
    EXPECT_EQ(UserCacheFolder(), Path(c.folder)) << (c.xdg ? c.xdg : "(unset)");
  }
}

TEST(RaiseDescriptorLimit, SoftLimitBecomesTheHardOne) {
  rlimit saved;
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  if (saved.rlim_max == RLIM_INFINITY || saved.rlim_max < 2) GTEST_SKIP() << "no finite hard limit";
  rlimit low = saved;
  low.rlim_cur = std::min<rlim_t>(saved.rlim_max - 1, 512);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  EXPECT_FALSE(RaiseDescriptorLimit());
  rlimit raised;
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &raised), 0);
  EXPECT_EQ(raised.rlim_cur, saved.rlim_max);
  EXPECT_EQ(raised.rlim_max, saved.rlim_max);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
}

}  // namespace
}  // namespace norva::platform
