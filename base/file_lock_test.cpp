#include "base/file_lock.h"

#include <gtest/gtest.h>

#include "base/testing/temp_dir.h"

namespace norva {
namespace {

TEST(FileLock, OneHolderAtATimeAndFreeOnceItGoes) {
  TempDir dir;
  const Path path = dir.path() / "store.lock";
  {
    auto first = FileLock::TryLock(path);
    ASSERT_TRUE(first) << first.error().Message();
    // Another open of the same file counts as another holder, also in this process.
    auto second = FileLock::TryLock(path);
    ASSERT_FALSE(second);
    EXPECT_TRUE(Is(second.error(), ErrLocked)) << second.error().Message();
    FileLock moved = std::move(*first);
    EXPECT_FALSE(FileLock::TryLock(path));
  }
  EXPECT_TRUE(FileLock::TryLock(path));
  EXPECT_FALSE(FileLock::TryLock(dir.path() / "missing" / "x.lock"));
}

}  // namespace
}  // namespace norva
