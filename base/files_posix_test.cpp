// POSIX details of the file module.
#include <gtest/gtest.h>

#include <filesystem>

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
  EXPECT_EQ(Stat(p)->mtimeNs, t);
  EXPECT_EQ(Stat(p)->kind, FileKind::kRegular);
  EXPECT_EQ(Stat(dir.path())->kind, FileKind::kDirectory);
}

// Links that point outside: nothing they point to is written or removed.
TEST(Files, LinksAreRemovedAsLinks) {
  TempDir dir, outside;
  const Path target = outside.path() / "target";
  ASSERT_FALSE(WriteFile(target, "outside"));
  ASSERT_FALSE(MakeDirs(outside.path() / "folder"));
  ASSERT_FALSE(WriteFile(outside.path() / "folder" / "keep", "k"));
  const auto link = [&](const Path& to, const Path& at) {
    std::filesystem::create_symlink(to, at);
    ASSERT_EQ(Lstat(at)->kind, FileKind::kSymlink);
  };

  // A fresh file at a link's name replaces the link, not the file it names.
  link(target, dir.path() / "fresh");
  auto f = CreateFresh(dir.path() / "fresh");
  ASSERT_TRUE(f) << f.error().Message();
  ASSERT_FALSE(f->WriteAll("new", 3));
  EXPECT_EQ(Lstat(dir.path() / "fresh")->kind, FileKind::kRegular);
  EXPECT_EQ(ReadFile(target).value(), "outside");

  // Links inside a removed folder, and a linked folder on the way down.
  ASSERT_FALSE(MakeDirs(dir.path() / "tree" / "sub"));
  link(outside.path() / "folder", dir.path() / "tree" / "sub" / "linked");
  link(target, dir.path() / "tree" / "file-link");
  ASSERT_FALSE(RemoveAll(dir.path() / "tree"));
  EXPECT_FALSE(Lstat(dir.path() / "tree"));
  link(outside.path(), dir.path() / "engine");
  ASSERT_FALSE(RemoveAllBeneath(dir.path(), Path("engine") / "folder"));
  EXPECT_FALSE(Lstat(dir.path() / "engine"));
  EXPECT_EQ(ReadFile(outside.path() / "folder" / "keep").value(), "k");
  EXPECT_EQ(ReadFile(target).value(), "outside");
}

}  // namespace
}  // namespace norva
