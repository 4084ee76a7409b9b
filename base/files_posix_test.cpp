// POSIX details of the file module.
#include <gtest/gtest.h>

#include "base/files.h"
#include "base/testing/temp_dir.h"

namespace norva {
namespace {

TEST(Files, ModificationTimeHasNanoseconds) {
  TempDir dir;
  const Path p = dir.path() / "f";
  ASSERT_FALSE(WriteFile(p, "x"));
  const std::int64_t t = 1'700'000'000'123'456'789;
  ASSERT_FALSE(SetModTime(p, t));
  EXPECT_EQ(Stat(p)->mtime_ns, t);
  EXPECT_EQ(Stat(p)->kind, FileKind::kRegular);
  EXPECT_EQ(Stat(dir.path())->kind, FileKind::kDirectory);
}

}  // namespace
}  // namespace norva
