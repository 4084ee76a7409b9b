// Linux details of the facts about the computer: the user's cache folder by the XDG rules.
#include <gtest/gtest.h>

#include "depot/testing/scoped_env.h"
#include "platform/system.h"

namespace norva::platform {
namespace {

using depot::testing::ScopedEnv;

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

}  // namespace
}  // namespace norva::platform
