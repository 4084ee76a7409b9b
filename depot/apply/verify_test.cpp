// Verification of local files against a manifest: what is trusted, what is read, and what
// the patcher may copy from.
#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/io.h"
#include "base/testing/temp_dir.h"
#include "depot/apply/updater.h"
#include "depot/cdc.h"
#include "depot/testing/files.h"

namespace norva::depot {
namespace {

using testing::Bytes;
using ::testing::ElementsAre;
using ::testing::Field;
using testing::KiB;
using testing::Put;

// The chunk list of `content` as a local cut gives it (no stored sizes).
ChunkedFile cutFile(const std::string& content) {
  struct stringReader : Reader {
    std::string_view rest;
    Expected<std::size_t> read(void* buf, std::size_t n) override {
      n = std::min(n, rest.size());
      std::memcpy(buf, rest.data(), n);
      rest.remove_prefix(n);
      return n;
    }
  } r;
  r.rest = content;
  return ChunkFile(r).value();
}

// A file record for `content` at `path`, cut as the release producer cuts.
File describe(std::string path, const std::string& content) {
  ChunkedFile cut = cutFile(content);
  for (Chunk& c : cut.Chunks) c.CSize = c.Size;
  return File{std::move(path), cut.Size, cut.SHA256, cut.Chunks};
}

Manifest manifestOf(std::vector<File> files) {
  Manifest m;
  m.Format = kFormat;
  m.Version = "v1";
  m.Chunker = std::string(kChunkerName);
  m.Files = std::move(files);
  return m;
}

class VerifyTest : public ::testing::Test {
 protected:
  Options opts() {
    Options o;
    o.Dir = PathToUtf8(game_.path());
    o.Progress = [this](const Progress& p) {
      if (p.Phase == kVerifying) reports_.push_back(p);
    };
    return o;
  }
  TempDir game_;
  std::vector<Progress> reports_;
};

TEST_F(VerifyTest, EmptyManifestReportsNothingToDoAndSavesTheState) {
  const Manifest m = manifestOf({});
  updater u(m, opts());
  const verified v = u.verify(Background()).value();
  EXPECT_TRUE(v.need.empty());
  EXPECT_TRUE(v.local.empty());
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_EQ(reports_[0].FilesChecked, 0);
  EXPECT_EQ(reports_[0].FilesTotal, 0);
  EXPECT_TRUE(Stat(statePath(game_.path())));
}

TEST_F(VerifyTest, TrustsSizeAndModificationTimeUnlessFullVerify) {
  const std::string content = Bytes(300 * KiB, 1);
  Put(game_.path(), "a.bin", content);
  const Manifest m = manifestOf({describe("a.bin", content)});
  {
    updater u(m, opts());
    ASSERT_TRUE(u.verify(Background())->need.empty());
    EXPECT_EQ(reports_.back().BytesHashed, static_cast<std::int64_t>(content.size()));
  }
  // Changed in place, with its size and modification time put back.
  const FileInfo before = Stat(game_.path() / "a.bin").value();
  std::string changed = content;
  changed[5] ^= 1;
  Put(game_.path(), "a.bin", changed);
  ASSERT_FALSE(SetModTime(game_.path() / "a.bin", before.mtimeNs));

  for (const bool full : {false, true}) {
    SCOPED_TRACE(full);
    Options o = opts();
    o.FullVerify = full;
    updater u(m, o);
    const verified v = u.verify(Background()).value();
    EXPECT_EQ(v.need.size(), full ? 1u : 0u);
    EXPECT_EQ(reports_.back().BytesHashed, full ? static_cast<std::int64_t>(content.size()) : 0);
    EXPECT_EQ(loadState(game_.path()).Files.at("a.bin").SHA256,
              full ? HashHex(changed).value() : HashHex(content).value());
  }
}

TEST_F(VerifyTest, MappedPathFirstAndEveryCandidateFound) {
  const std::string wanted = Bytes(200 * KiB, 2), mapped = Bytes(150 * KiB, 3),
                    plain = Bytes(250 * KiB, 4);
  Put(game_.path(), "L_nou.exe", mapped);
  Put(game_.path(), "L.exe", plain);
  ASSERT_FALSE(MakeDirs(game_.path() / "folder.bin"));
  const Manifest m = manifestOf(
      {describe("L.exe", wanted), describe("folder.bin", "x"), describe("missing.bin", "y")});
  Options o = opts();
  o.Target = [](std::string_view rel) {
    return rel == "L.exe" ? std::string("L_nou.exe") : std::string(rel);
  };
  updater u(m, o);
  const verified v = u.verify(Background()).value();
  EXPECT_EQ(v.need.size(), 3u);  // a folder where a file should be counts as missing
  EXPECT_THAT(v.local,
              ElementsAre(Field(&localFile::rel, "L_nou.exe"), Field(&localFile::rel, "L.exe")));
  EXPECT_EQ(v.local[0].sha, HashHex(mapped).value());
  EXPECT_EQ(v.local[1].sha, HashHex(plain).value());
  // The outdated files' chunk lists are known, so their chunks can be reused.
  EXPECT_EQ(u.cut.at(HashHex(plain).value()), cutFile(plain).Chunks);
}

TEST_F(VerifyTest, OtherErrorsFailOnlyAfterEveryFileWasChecked) {
  Put(game_.path(), "a.bin", "a");
  Put(game_.path(), "c.bin", "c");
  std::error_code no_link;  // a loop: not "missing"
  std::filesystem::create_symlink("b.bin", game_.path() / "b.bin", no_link);
  // Windows lets only some users make links.
  if (no_link) GTEST_SKIP() << "no symbolic links here: " << no_link.message();
  const Manifest m =
      manifestOf({describe("a.bin", "a"), describe("b.bin", "b"), describe("c.bin", "c")});
  updater u(m, opts());
  auto v = u.verify(Background());
  ASSERT_FALSE(v);
  EXPECT_THAT(v.error().Message(), ::testing::HasSubstr("b.bin"));
  EXPECT_EQ(reports_.back().FilesChecked, 3);
  EXPECT_FALSE(Stat(statePath(game_.path())));  // nothing of this run is saved
}

TEST_F(VerifyTest, BrokenStateFileMeansEverythingIsHashed) {
  Put(game_.path(), "a.bin", "aaaa");
  Put(game_.path(), ".norva/state.json", "{\"files\": {\"a.bin\": ");
  const Manifest m = manifestOf({describe("a.bin", "aaaa")});
  updater u(m, opts());
  ASSERT_TRUE(u.verify(Background())->need.empty());
  EXPECT_EQ(reports_.back().BytesHashed, 4);
  EXPECT_EQ(loadState(game_.path()).Files.at("a.bin").SHA256, HashHex("aaaa").value());
}

TEST_F(VerifyTest, CancelledVerificationSavesNothing) {
  Put(game_.path(), "a.bin", "aaaa");
  const Manifest m = manifestOf({describe("a.bin", "aaaa")});
  const Ctx ctx = WithCancel(Background());
  ctx->Cancel();
  updater u(m, opts());
  auto v = u.verify(ctx);
  ASSERT_FALSE(v);
  EXPECT_TRUE(Is(v.error(), ErrCanceled));
  EXPECT_TRUE(reports_.empty());
  EXPECT_FALSE(Stat(statePath(game_.path())));
}

TEST_F(VerifyTest, ReportsAreThrottledButTheLastCountAlwaysArrives) {
  std::vector<File> files;
  for (int i = 0; i < 1000; ++i) {
    const std::string rel = "s/" + std::to_string(i);
    Put(game_.path(), rel, rel);
    files.push_back(describe(rel, rel));
  }
  const Manifest m = manifestOf(files);
  Options o = opts();
  // Longer than any machine's uptime: the steady clock's zero must not count as a report.
  o.VerifyReportInterval = std::chrono::hours(24 * 365 * 10);
  updater u(m, o);
  ASSERT_TRUE(u.verify(Background()));
  ASSERT_EQ(reports_.size(), 3u);
  EXPECT_EQ(reports_[1].FilesChecked, 1000);
  EXPECT_EQ(reports_[2].FilesChecked, 1000);
  EXPECT_EQ(reports_[2].FilesTotal, 1000);
}

}  // namespace
}  // namespace norva::depot
