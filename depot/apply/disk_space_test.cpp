// The player's disk: a run that cannot fit is refused before anything is fetched, one that
// fits is never refused, and a disk filled by another program mid-run fails the file alone.
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "base/testing/temp_dir.h"
#include "depot/preload.h"
#include "depot/testing/files.h"
#include "depot/testing/store_server.h"
#include "depot/update.h"
#include "tools/testing/store.h"

namespace norva::depot {
namespace {

using testing::Bytes;
using ::testing::HasSubstr;
using tools::testing::Release;

constexpr std::int64_t MiB = 1 << 20;

// A file system of its own for the game folder, so that its free space is known.
class SmallDiskTest : public ::testing::Test {
 protected:
  void mountSmallDisk(std::int64_t size) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a file system needs the super-user";
    const std::string options = "size=" + std::to_string(size);
    if (mount("tmpfs", game_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
      GTEST_SKIP() << "cannot mount a file system here: " << std::strerror(errno);
    }
    mounted_ = true;
  }
  ~SmallDiskTest() override {
    if (mounted_) umount2(game_.path().c_str(), MNT_DETACH);
  }

  norva::Expected<Result> runUpdate(const Release& r) {
    Options o;
    o.Dir = PathToUtf8(game_.path());
    o.Fetch = server_.Fetch();
    o.ManifestRaw = r.raw;
    return Update(Background(), r.man, std::move(o));
  }
  int chunkRequests() const {
    int n = 0;
    for (const auto& [rel, count] : server_.Served()) n += count;
    return n;
  }
  // Writes into the game folder's file system until it is full.
  void fillDisk() {
    FileHandle filler = FileHandle::Open(game_.path() / "filler", OpenMode::Replace()).value();
    const std::string block(64 * 1024, 'f');
    while (!filler.WriteAll(block.data(), block.size())) {
    }
  }

  TempDir game_;
  bool mounted_ = false;
  tools::testing::Store store_;
  testing::Server server_{store_.root()};
};

TEST_F(SmallDiskTest, AnUpdateThatCannotFitIsRefusedBeforeAnyDownload) {
  mountSmallDisk(64 * MiB);
  // 2 GiB of chunks the folder does not hold: the cache and the file need 4 GiB.
  Manifest man;
  man.Format = kFormat;
  man.Version = "big";
  man.Chunker = kChunkerName;
  File& f = man.Files.emplace_back();
  f.Path = "data/world.pak";
  f.Size = 1024 * 2 * MiB;
  f.SHA256 = std::string(64, 'a');
  for (int i = 0; i < 1024; ++i) f.Chunks.push_back({fmt::format("{:064x}", i), 2 * MiB, 1000});
  ASSERT_FALSE(man.Validate());

  Options o;
  o.Dir = PathToUtf8(game_.path());
  o.Fetch = server_.Fetch();
  auto res = Update(Background(), man, std::move(o));
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().Message(),
            "not enough free disk space: the update needs 4,0 GB, 0,1 GB are free");
  EXPECT_EQ(chunkRequests(), 0);
  // Verification recorded the empty folder; nothing else was written.
  EXPECT_EQ(testing::Tree(game_.path()), std::vector<std::string>{".norva/state.json"});
}

TEST_F(SmallDiskTest, TheEstimateCountsTheCacheAndTheNewFileAndNothingMore) {
  mountSmallDisk(8 * MiB);
  // A fresh install holds each downloaded chunk in the cache and the file at once.
  const Release fits = store_.Publish({{"a.bin", Bytes(3 * MiB + MiB / 2, 1)}}, "fits");
  auto res = runUpdate(fits);
  ASSERT_TRUE(res) << res.error().Message();
  EXPECT_EQ(res->FilesPatched, 1);

  const Release too_big = store_.Publish({{"b.bin", Bytes(4 * MiB + MiB / 2, 2)}}, "too-big");
  res = runUpdate(too_big);
  ASSERT_FALSE(res);
  EXPECT_THAT(res.error().Message(), HasSubstr("not enough free disk space"));
  EXPECT_FALSE(Stat(game_.path() / "b.bin"));
}

TEST_F(SmallDiskTest, ADiskFilledDuringTheRunFailsTheFileAndKeepsTheOldOne) {
  mountSmallDisk(8 * MiB);
  const std::string old = Bytes(MiB, 3);
  const Release v1 = store_.Publish({{"a.bin", old}}, "v1");
  ASSERT_TRUE(runUpdate(v1));
  const Release v2 = store_.Publish({{"a.bin", Bytes(2 * MiB, 4)}}, "v2");
  // Another program fills the disk once the first chunk is on its way.
  std::once_flag filled;
  server_.SetHook([&](const std::string& rel, int) -> std::optional<testing::Server::Answer> {
    if (rel.starts_with("chunks/")) std::call_once(filled, [&] { fillDisk(); });
    return std::nullopt;
  });

  auto res = runUpdate(v2);
  ASSERT_FALSE(res);
  EXPECT_THAT(res.error().Message(), HasSubstr("a.bin: "));
  EXPECT_THAT(res.error().Message(), HasSubstr(std::strerror(ENOSPC)));
  EXPECT_EQ(ReadFile(game_.path() / "a.bin").value_or(""), old);
  EXPECT_FALSE(Stat(game_.path() / "a.bin.norva-tmp"));

  // Once the other program's file is gone, the next run finishes the update.
  ASSERT_FALSE(RemoveFile(game_.path() / "filler"));
  res = runUpdate(v2);
  ASSERT_TRUE(res) << res.error().Message();
  EXPECT_EQ(HashHex(ReadFile(game_.path() / "a.bin").value_or("")).value(), v2.man.Files[0].SHA256);
}

TEST_F(SmallDiskTest, APreloadThatWouldLeaveTheUpdateNoRoomDoesNotStart) {
  mountSmallDisk(8 * MiB);
  ASSERT_TRUE(runUpdate(store_.Publish({{"a.bin", Bytes(MiB, 5)}}, "v1")));
  const int before = chunkRequests();
  PreloadOptions o;
  o.Dir = PathToUtf8(game_.path());
  o.Fetch = server_.Fetch();

  // The pre-load's 4.5 MiB and then the new file's 4.5 MiB beside them do not fit.
  const Release big =
      store_.Publish({{"a.bin", Bytes(MiB, 5)}, {"b.bin", Bytes(4 * MiB + MiB / 2, 6)}}, "v2");
  auto refused = Preload(Background(), big.man, o);
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().Message(), HasSubstr("not enough free disk space"));
  EXPECT_EQ(chunkRequests(), before);
  EXPECT_FALSE(Stat(game_.path() / ".norva" / "preload"));

  // Half of that fits, and so does the update after it.
  const Release small =
      store_.Publish({{"a.bin", Bytes(MiB, 5)}, {"b.bin", Bytes(2 * MiB, 7)}}, "v3");
  auto preloaded = Preload(Background(), small.man, o);
  ASSERT_TRUE(preloaded) << preloaded.error().Message();
  auto res = runUpdate(small);
  ASSERT_TRUE(res) << res.error().Message();
  EXPECT_EQ(res->Downloaded, 0);
}

}  // namespace
}  // namespace norva::depot
