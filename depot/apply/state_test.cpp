/*
 * Checks what a state file turns into when it is read, and that writing one leaves a single whole
 * file behind. The table-driven cases put raw text where loadState looks and compare the version
 * and the per-file entries, so damage shows up as missing data, not as an error. The save test
 * goes the other way, through save and back. The remaining tests use writeAtomic alone, including
 * eight threads on one path, and list the folder afterwards to catch a leftover temporary.
 */
#include "depot/apply/state.h"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/testing/temp_dir.h"
#include "depot/update.h"

namespace norva::depot {
namespace {

using Files = std::unordered_map<std::string, statEntry>;

struct LoadCase {
  const char* name;
  const char* text;  // the state file's content; nullptr: no file
  std::string version;
  Files files;
};

class LoadStateTest : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoadStateTest, ReadsWhatItCanAndNeverFails) {
  const LoadCase& c = GetParam();
  TempDir dir;
  if (c.text) {
    // An Error is true when it holds a failure, so ASSERT_FALSE here means the write succeeded.
    ASSERT_FALSE(writeAtomic(statePath(dir.path()), c.text));
  }
  const state st = loadState(dir.path());
  EXPECT_EQ(st.Version, c.version);
  EXPECT_EQ(st.Files, c.files);
}

// The time needs more than the 53 bits a double holds exactly (about 9.0e15), so a reader that
// goes through floating point would change its last digits and fail the "full" case.
const statEntry kA{3, 1700000000123456789, std::string(64, 'a')};

// In entry_shapes only "a" survives: an extra nested key is ignored, while a fractional size, an
// array and an entry without time and hash are dropped; the version is still read after them.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoadStateTest,
    ::testing::Values(
        LoadCase{"missing", nullptr, "", {}},
        LoadCase{"broken", R"({"version":"v1","files":{)", "", {}},
        LoadCase{"not_an_object", "[1,2]", "", {}},
        LoadCase{"files_null", R"({"version":"v1","build_id":"b","files":null})", "v1", {}},
        LoadCase{"files_absent", R"({"version":"v1"})", "v1", {}},
        LoadCase{"full",
                 R"({"version":"v1","build_id":"b","files":{"a/x.bin":{"size":3,)"
                 R"("mtime":1700000000123456789,"sha256":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa)"
                 R"(aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"}},"unknown":1})",
                 "v1",
                 {{"a/x.bin", kA}}},
        // An entry of the wrong shape is dropped, so that file is simply hashed again.
        LoadCase{"bad_entry",
                 R"({"version":"v1","files":{"x":{"size":"3","mtime":1,"sha256":"s"},)"
                 R"("y":{"size":1,"mtime":2,"sha256":"s"}}})",
                 "v1",
                 {{"y", statEntry{1, 2, "s"}}}},
        LoadCase{"entry_shapes",
                 R"({"files":{"a":{"size":1,"mtime":2,"sha256":"s","x":{"y":[1]}},)"
                 R"("b":{"size":1.5,"mtime":2,"sha256":"s"},"c":[1],"d":{"size":1}},)"
                 R"("version":"v2"})",
                 "v2",
                 {{"a", statEntry{1, 2, "s"}}}}),
    [](const auto& info) { return info.param.name; });

TEST(StateTest, SavesCompactJsonWithAllKeysAndReadsItBack) {
  TempDir dir;
  state empty;
  ASSERT_FALSE(empty.save(dir.path()));
  EXPECT_EQ(ReadFile(statePath(dir.path())).value(), R"({"version":"","build_id":"","files":{}})");

  state st;
  st.Version = "20240101-120000";
  st.BuildID = "b<&>";
  // A non-ASCII path, a negative time, a zero size and an empty hash must all come back unchanged.
  st.Files = {{"Data/ä.bin", kA}, {"x", statEntry{0, -5, ""}}};
  ASSERT_FALSE(st.save(dir.path()));
  const state back = loadState(dir.path());
  EXPECT_EQ(back.Version, st.Version);
  EXPECT_EQ(back.BuildID, st.BuildID);
  EXPECT_EQ(back.Files, st.Files);
  EXPECT_EQ(LocalVersion(PathToUtf8(dir.path())), "20240101-120000");
  EXPECT_EQ(ListDir(engineDir(dir.path())).value(), std::vector<std::string>{"state.json"});
}

TEST(WriteFileAtomicallyTest, CreatesFoldersAndReplaces) {
  TempDir dir;
  const Path p = dir.path() / "a" / "b" / "f";
  ASSERT_FALSE(writeAtomic(p, "old"));
  ASSERT_FALSE(writeAtomic(p, "new"));
  EXPECT_EQ(ReadFile(p).value(), "new");
  EXPECT_EQ(ListDir(p.parent_path()).value(), std::vector<std::string>{"f"});
}

TEST(WriteFileAtomicallyTest, FailedRenameLeavesNoTemporary) {
  TempDir dir;
  const Path p = dir.path() / "f";
  ASSERT_FALSE(MakeDirs(p / "inside"));  // a non-empty folder cannot be replaced by a file
  EXPECT_TRUE(writeAtomic(p, "x"));
  EXPECT_EQ(ListDir(dir.path()).value(), std::vector<std::string>{"f"});
}

TEST(WriteFileAtomicallyTest, ConcurrentWritersOfTheSameContentAllSucceed) {
  TempDir dir;
  const Path p = dir.path() / "cache" / "id";
  const std::string content(256 * 1024, 'z');
  std::vector<Error> errors(8);
  {
    // Each thread writes its own slot, so the vector needs no lock; the inner scope joins them all
    // before the slots are read.
    std::vector<std::jthread> writers;
    for (Error& e : errors) writers.emplace_back([&] { e = writeAtomic(p, content); });
  }
  for (const Error& e : errors) EXPECT_FALSE(e) << e.Message();
  EXPECT_EQ(ReadFile(p).value(), content);
  EXPECT_EQ(ListDir(p.parent_path()).value(), std::vector<std::string>{"id"});
}

}  // namespace
}  // namespace norva::depot
