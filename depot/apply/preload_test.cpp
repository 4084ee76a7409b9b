// Pre-loading an announced release into a game folder that holds the current one, and the
// update at go-live that copies from it.
#include "depot/preload.h"

#include <set>

#include <gtest/gtest.h>

#include "base/testing/temp_dir.h"
#include "depot/apply/state.h"
#include "depot/store.h"
#include "depot/testing/files.h"
#include "depot/testing/store_server.h"
#include "depot/update.h"
#include "tools/testing/store.h"

namespace norva::depot {
namespace {

using testing::Bytes;
using testing::Folder;
using testing::KiB;
using tools::testing::Release;

// The chunk objects that an update from `before` (installed) to `after` fetches: those of
// changed files that no file of `before` still at a path of `after` holds.
std::map<std::string, int> fetchedBy(const Release& before, const Release& after) {
  std::map<std::string, std::string> old;
  std::set<std::string> local;
  for (const File& f : before.man.Files) old[f.Path] = f.SHA256;
  for (const File& f : before.man.Files) {
    for (const File& n : after.man.Files) {
      if (n.Path != f.Path) continue;
      for (const Chunk& c : f.Chunks) local.insert(c.ID);
    }
  }
  std::map<std::string, int> out;
  for (const File& f : after.man.Files) {
    // operator[] adds a blank entry for a path that is new in `after`, and a blank equals no
    // digest, so a new file such as data/new.pak counts as changed.
    if (old[f.Path] == f.SHA256) continue;
    for (const Chunk& c : f.Chunks) {
      // The value is the expected number of requests. A chunk that occurs twice writes the same
      // key again, so a second fetch of it would show as a mismatch.
      if (!local.contains(c.ID)) out[ChunkPath(c.ID)] = 1;
    }
  }
  return out;
}

// A test starts with a_ installed from server_ and b_ only published. That install has already
// requested chunks, so a test drops those counts with servedSinceLast() before it measures its
// own.
class PreloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string big = Bytes(3 * 1024 * KiB, 1);
    Folder a = {
        {"data/world.pak", big}, {"data/sky.pak", Bytes(900 * KiB, 2)}, {"readme.txt", "a"}};
    Folder b = a;
    // Keeps the first and last MiB and puts 700 KiB in place of the middle one: 3072 KiB become
    // 2748, and the tail moves 324 KiB towards the start.
    b["data/world.pak"] = big.substr(0, 1024 * KiB) + Bytes(700 * KiB, 3) + big.substr(2048 * KiB);
    b["data/new.pak"] = Bytes(2500 * KiB, 4);
    b["readme.txt"] = "b";
    a_ = store_.Publish(a, "20270101-000000");
    b_ = store_.Publish(b, "20270201-000000");
    ASSERT_TRUE(install(a_));
  }

  Options engine() {
    Options o;
    o.Dir = dir();
    o.Fetch = server_.Fetch();
    o.RetryWait = std::chrono::milliseconds(1);
    return o;
  }
  PreloadOptions preloadOptions() {
    PreloadOptions o;
    o.Dir = dir();
    o.Fetch = server_.Fetch();
    o.RetryWait = std::chrono::milliseconds(1);
    return o;
  }
  ::testing::AssertionResult install(const Release& r) {
    Options o = engine();
    o.ManifestRaw = r.raw;
    auto res = Update(Background(), r.man, std::move(o));
    if (!res) return ::testing::AssertionFailure() << res.error().Message();
    // Set only by an update that succeeds; after a failure it still holds the count of the one
    // before.
    downloaded_ = res->Downloaded;
    return ::testing::AssertionSuccess();
  }
  Expected<PreloadResult> preload(const Release& r, PreloadOptions o) {
    return Preload(Background(), r.man, std::move(o));
  }
  // The chunk objects served since the last call.
  std::map<std::string, int> servedSinceLast() {
    std::map<std::string, int> now = server_.Served(), out;
    for (const auto& [rel, n] : now) {
      // Served() gives running totals, so a path last seen at 1 and now at 3 is reported as 2, and
      // one without a new request is left out.
      if (n > seen_[rel]) out[rel] = n - seen_[rel];
    }
    seen_ = std::move(now);
    return out;
  }
  std::string dir() const { return PathToUtf8(game_.path()); }
  Path object(const Chunk& c) const { return preloadDir(game_.path()) / c.ID; }

  tools::testing::Store store_;
  // Built from store_.root(), so store_ has to stay declared above it.
  testing::Server server_{store_.root()};
  TempDir game_;
  Release a_, b_;
  std::int64_t downloaded_ = 0;
  std::map<std::string, int> seen_;
};

TEST_F(PreloadTest, FetchesWhatTheUpdateWouldAndTheUpdateThenDownloadsNothing) {
  (void)servedSinceLast();
  std::vector<PreloadProgress> seen;
  PreloadOptions o = preloadOptions();
  // The vector needs no lock: the preloader makes its progress calls one at a time under a mutex.
  o.Progress = [&](const PreloadProgress& p) { seen.push_back(p); };
  auto res = preload(b_, o);
  ASSERT_TRUE(res) << res.error().Message();
  const std::map<std::string, int> want = fetchedBy(a_, b_);
  EXPECT_EQ(servedSinceLast(), want);
  EXPECT_EQ(res->Fetched, static_cast<std::int64_t>(want.size()));
  EXPECT_EQ(PreloadedVersion(dir()), b_.man.Version);
  ASSERT_FALSE(seen.empty());
  // run() reports once before it starts its tasks, when nothing is stored yet.
  EXPECT_EQ(seen.front().Have, 0);
  // A task adds to the stored count before it reports, and the count is read under the report
  // lock, so the last report includes what the other tasks added.
  EXPECT_EQ(seen.back().Have, seen.back().Total);
  EXPECT_EQ(seen.back().Total, res->Downloaded);
  EXPECT_EQ(seen.back().Version, b_.man.Version);

  // Installing the release before it again (a repair) keeps the pre-load.
  ASSERT_TRUE(install(a_));
  EXPECT_EQ(PreloadedVersion(dir()), b_.man.Version);

  // A second call finds everything stored and fetches nothing.
  auto again = preload(b_, preloadOptions());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->Fetched, 0);
  EXPECT_TRUE(servedSinceLast().empty());

  // Go-live: no chunk comes from the server, and the pre-load is spent.
  server_.SetHook([](const std::string& rel, int) -> std::optional<testing::Server::Answer> {
    // An update that asked for even one chunk would get an error here, so success shows that the
    // pre-load was enough.
    if (rel.starts_with("chunks/")) return testing::Server::Answer{500, "no"};
    return std::nullopt;
  });
  ASSERT_TRUE(install(b_));
  EXPECT_EQ(downloaded_, 0);
  EXPECT_FALSE(Stat(preloadDir(game_.path())));
  for (const File& f : b_.man.Files) {
    EXPECT_EQ(HashHex(ReadFile(game_.path() / f.Path).value_or("")), f.SHA256) << f.Path;
  }
}

TEST_F(PreloadTest, StoredObjectsThatFailTheirProofAreFetchedAgainAndNeverInstalled) {
  ASSERT_TRUE(preload(b_, preloadOptions()));
  (void)servedSinceLast();
  // Only the first two manifest entries are tried; the assertion below stops the test if the file
  // stands elsewhere.
  const File& changed = b_.man.Files[0].Path == "data/new.pak" ? b_.man.Files[0] : b_.man.Files[1];
  ASSERT_EQ(changed.Path, "data/new.pak");
  ASSERT_GE(changed.Chunks.size(), 2u);
  const Chunk& truncated = changed.Chunks[0];
  const Chunk& foreign = changed.Chunks[1];
  auto body = ReadFile(object(truncated)).value();
  // One byte short, so the size comparison rejects this object. The foreign one has the right
  // size, and only its hash gives it away.
  ASSERT_FALSE(WriteFile(object(truncated), body.substr(0, body.size() - 1)));
  ASSERT_FALSE(WriteFile(object(foreign), Bytes(static_cast<std::size_t>(foreign.Size), 99)));

  auto res = preload(b_, preloadOptions());
  ASSERT_TRUE(res) << res.error().Message();
  EXPECT_EQ(servedSinceLast(),
            (std::map<std::string, int>{{ChunkPath(truncated.ID), 1}, {ChunkPath(foreign.ID), 1}}));

  // The update proves what it reads: a bad object left for it is fetched instead.
  ASSERT_FALSE(WriteFile(object(foreign), Bytes(static_cast<std::size_t>(foreign.Size), 98)));
  ASSERT_TRUE(install(b_));
  EXPECT_EQ(servedSinceLast(), (std::map<std::string, int>{{ChunkPath(foreign.ID), 1}}));
  EXPECT_EQ(downloaded_, foreign.CSize);
  EXPECT_EQ(HashHex(ReadFile(game_.path() / changed.Path).value_or("")), changed.SHA256);
}

TEST_F(PreloadTest, APreloadOfAnotherReleaseGoesFirst) {
  ASSERT_TRUE(preload(b_, preloadOptions()));
  Folder c = {{"data/world.pak", Bytes(800 * KiB, 7)}, {"readme.txt", "c"}};
  const Release c_ = store_.Publish(c, "20270301-000000");
  auto res = preload(c_, preloadOptions());
  ASSERT_TRUE(res) << res.error().Message();
  EXPECT_EQ(PreloadedVersion(dir()), c_.man.Version);
  std::set<std::string> want{"version"};
  for (const File& f : c_.man.Files) {
    for (const Chunk& ch : f.Chunks) want.insert(ch.ID);  // nothing of it is local
  }
  const auto names = ListDir(preloadDir(game_.path())).value();
  // Exact equality matters: a chunk left over from b_ would appear as an extra name.
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), want);
}

TEST_F(PreloadTest, DownloadsWaitTheirTurnTwoAtATime) {
  testing::Server slow(store_.root());  // counts the pre-load's requests alone
  // The delay keeps requests open long enough to overlap, so a third task would show up in
  // MaxConcurrent().
  slow.SetDelay(std::chrono::milliseconds(20));
  std::atomic<int> turns{0};
  PreloadOptions o = preloadOptions();
  o.Fetch = slow.Fetch();
  o.WaitTurn = [&](const Ctx&) -> Error {
    ++turns;
    return {};
  };
  auto res = preload(b_, o);
  ASSERT_TRUE(res) << res.error().Message();
  // WaitTurn is called once for each chunk that has to be downloaded, just before its paced start,
  // so a complete run has as many turns as fetches.
  EXPECT_EQ(turns.load(), res->Fetched);
  EXPECT_LE(slow.MaxConcurrent(), 2);

  // A turn that never comes (the launcher exits): nothing more is fetched, nothing breaks.
  ASSERT_FALSE(RemovePreload(dir()));
  // Back to the server that servedSinceLast() reads. The folder was removed first because a stored
  // chunk that proves itself returns before WaitTurn is called.
  o.Fetch = server_.Fetch();
  (void)servedSinceLast();
  const Ctx ctx = WithCancel(Background());
  o.WaitTurn = [&](const Ctx& c) -> Error {
    // Cancels the caller's context, from which `c` is derived, so the turn returns the
    // cancellation error and take() leaves before it downloads.
    ctx->Cancel();
    return c->Err();
  };
  auto stopped = Preload(ctx, b_.man, o);
  ASSERT_FALSE(stopped);
  EXPECT_TRUE(servedSinceLast().empty());
  EXPECT_EQ(PreloadedVersion(dir()), b_.man.Version);  // the next start resumes
}

}  // namespace
}  // namespace norva::depot
