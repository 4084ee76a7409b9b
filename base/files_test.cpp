/*
 * Checks the file module on real files: error kinds, atomic replacement, appending and partial
 * reads. Tests that touch the disk work in a TempDir of their own. An Error is true when something
 * failed, so ASSERT_FALSE around a call demands success.
 */
#include "base/files.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/testing/temp_dir.h"

namespace norva {
namespace {

TEST(Files, MissingFilesWrapNotExist) {
  TempDir dir;
  EXPECT_TRUE(Is(Stat(dir.path() / "nope").error(), ErrNotExist));
  EXPECT_TRUE(Is(FileHandle::Open(dir.path() / "no" / "file").error(), ErrNotExist));
  EXPECT_TRUE(Is(ReadFile(dir.path() / "nope").error(), ErrNotExist));
}

TEST(Files, WriteAtomicReplacesWholeOrLeavesTheOldFile) {
  TempDir dir;
  // The folder "sub" does not exist yet, so the atomic write has to make it.
  const Path target = dir.path() / "sub" / "state.json";
  ASSERT_FALSE(WriteFileAtomically(target, "old"));
  ASSERT_FALSE(WriteFileAtomically(target, "new content"));
  EXPECT_EQ(ReadFile(target).value(), "new content");
  // A leftover temporary file would show up as a second name.
  EXPECT_EQ(ListDir(target.parent_path()).value(), std::vector<std::string>{"state.json"});

  // A rename that cannot happen (a folder stands at the target) leaves no temporary behind.
  const Path blocked = dir.path() / "blocked";
  // The folder has content, so no file can be renamed over it.
  ASSERT_FALSE(MakeDirs(blocked / "inside"));
  EXPECT_TRUE(WriteFileAtomically(blocked, "x"));
  EXPECT_EQ(ListDir(dir.path()).value(), (std::vector<std::string>{"blocked", "sub"}));
}

TEST(Files, ConcurrentAtomicWritersOfTheSameFileAllSucceed) {
  TempDir dir;
  const Path target = dir.path() / "chunk";
  std::vector<std::jthread> writers;
  std::atomic<int> failures = 0;
  for (int i = 0; i < 8; ++i) {
    writers.emplace_back([&] {
      for (int k = 0; k < 50; ++k) failures += WriteFileAtomically(target, "same bytes") ? 1 : 0;
    });
  }
  // Destroying the jthreads joins them, so the checks below run after all 400 writes.
  writers.clear();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(ReadFile(target).value(), "same bytes");
  EXPECT_EQ(ListDir(dir.path()).value().size(), 1u);
}

TEST(Files, AppendWritesAtTheEndOfWhatOthersWrote) {
  TempDir dir;
  const Path p = dir.path() / "log.jsonl";
  // Both handles are opened before the first write. With plain writing, the second would start at
  // its own offset 0 and overwrite "one".
  FileHandle first = FileHandle::Open(p, OpenMode::Append()).value();
  FileHandle second = FileHandle::Open(p, OpenMode::Append()).value();
  ASSERT_FALSE(first.WriteAll("one\n", 4));
  ASSERT_FALSE(second.WriteAll("two\n", 4));
  ASSERT_FALSE(first.WriteAll("three\n", 6));
  EXPECT_EQ(ReadFile(p).value(), "one\ntwo\nthree\n");
}

TEST(Files, HeadTailAndPositionedReads) {
  TempDir dir;
  const Path p = dir.path() / "log.txt";
  ASSERT_FALSE(WriteFile(p, "0123456789"));
  EXPECT_EQ(ReadFileHead(p, 4).value(), "0123");
  EXPECT_EQ(ReadFileTail(p, 4).value(), "6789");
  // Asking for more than the file holds returns the whole file, not an error.
  EXPECT_EQ(ReadFileTail(p, 100).value(), "0123456789");
  FileHandle f = FileHandle::Open(p).value();
  char buf[3];
  ASSERT_FALSE(f.ReadExactAt(buf, 3, 5));
  EXPECT_EQ(std::string(buf, 3), "567");
  EXPECT_TRUE(f.ReadExactAt(buf, 3, 8));  // short read is an error
}

TEST(Files, CleanPathAndUtf8RoundTrip) {
  // The ".." removes "c", and the doubled and trailing slashes vanish.
  EXPECT_EQ(CleanPath(Path("a/./b//c/../d/")), Path("a/b/d"));
  const std::string name = "Ärger/ß.txt";
  EXPECT_EQ(PathToUtf8(PathFromUtf8(name)), name);
}

}  // namespace
}  // namespace norva
