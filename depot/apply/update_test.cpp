// Whole runs of the engine against releases published with the real publisher, served by
// the real patch server or, for faults and counting, by the test's own server.
#ifndef _WIN32
#include <sys/resource.h>
#include <unistd.h>
#else
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

#include <csignal>
#include <filesystem>
#include <functional>
#include <set>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zstd.h>

#include "base/testing/temp_dir.h"
#include "base/testing/wait.h"
#include "depot/apply/state.h"
#include "depot/errors.h"
#include "depot/mirrors.h"
#include "depot/store.h"
#include "depot/testing/files.h"
#include "depot/testing/folder_fetcher.h"
#include "depot/testing/store_server.h"
#include "depot/update.h"
#include "tools/patch_server.h"
#include "tools/testing/store.h"
#ifdef _WIN32
#include "base/win32.h"
#endif

namespace norva::depot {
namespace {

using testing::Bytes;
using testing::Folder;
using ::testing::HasSubstr;
using testing::KiB;
using ::testing::StartsWith;
using tools::testing::Release;

// Wraps content in a valid zstd frame, so that a faulty chunk gets through decompression and fails
// at the later size or hash check. ZSTD_compressBound gives the largest size the result can have;
// the second resize cuts the buffer to what was written.
std::string zstdFrame(std::string_view plain) {
  std::string out(ZSTD_compressBound(plain.size()), '\0');
  out.resize(ZSTD_compress(out.data(), out.size(), plain.data(), plain.size(), 1));
  return out;
}

// The reference points into r.man and lasts only as long as the release and its file list stay
// unchanged. An unknown path throws, which fails the test.
const File& fileOf(const Release& r, std::string_view path) {
  for (const File& f : r.man.Files) {
    if (f.Path == path) return f;
  }
  throw std::runtime_error("no such file in the release");
}

// What a run from `before` (installed) to `after` must fetch and copy: every chunk of a
// changed file that no file of `before` still at a path of `after` holds is downloaded
// once; every occurrence of one that such a file holds is copied.
struct Expectation {
  // Compressed bytes, as the chunks are stored and sent.
  std::int64_t download = 0;
  // Plain bytes, as they are copied from local files, so the two sums are not comparable.
  std::int64_t reused = 0;
};
// Works from the two manifests alone, so it is independent of the engine's own plan. For a chunk
// of 100 plain and 60 stored bytes that occurs twice in changed files, download grows by 60 if no
// kept file holds it, and otherwise reused grows by 200.
Expectation expectationOf(const Release& before, const Release& after) {
  std::map<std::string, std::string> old;
  for (const File& f : before.man.Files) old[f.Path] = f.SHA256;
  std::set<std::string> local, fetched;
  for (const File& f : before.man.Files) {
    const bool kept = std::any_of(after.man.Files.begin(), after.man.Files.end(),
                                  [&](const File& n) { return n.Path == f.Path; });
    for (const Chunk& c : f.Chunks) {
      if (kept) local.insert(c.ID);
    }
  }
  Expectation e;
  for (const File& f : after.man.Files) {
    // An unchanged file needs nothing itself, though its chunks, already in local, can still serve
    // others.
    if (old.contains(f.Path) && old[f.Path] == f.SHA256) continue;
    for (const Chunk& c : f.Chunks) {
      if (local.contains(c.ID)) {
        e.reused += c.Size;
      } else if (fetched.insert(c.ID).second) {
        e.download += c.CSize;
      }
    }
  }
  return e;
}

// Waits for a condition that the run under test brings about; a generous bound fails the
// test instead of hanging it.
void waitUntil(const char* what, const std::function<bool()>& done) {
  // The failure is recorded without stopping the caller, so a hook on a server thread still gives
  // its answer and the run can end.
  if (!norva::testing::WaitUntil(
          done, {.limit = std::chrono::seconds(60), .period = std::chrono::milliseconds(2)}))
    ADD_FAILURE() << "gave up waiting for " << what;
}

// Gives each test a store, a server on that store and an empty game folder, plus a log of the
// progress reports. A typical test publishes a release, runs it through mustRun or runUpdate, and
// compares the result, the reports and the folder with values derived from the manifest.
class UpdateTest : public ::testing::Test {
 protected:
  Options opts() {
    Options o;
    o.RetryWait = std::chrono::milliseconds(1);
    o.Dir = PathToUtf8(game_.path());
    o.Fetch = server_.Fetch();
    o.Progress = [this](const Progress& p) {
      // fetch_add returns the value before the addition: 0 means no other callback was running.
      // reports_ has no lock, so it depends on this holding.
      EXPECT_EQ(inCallback_.fetch_add(1), 0) << "two callbacks at once";
      reports_.push_back(p);
      --inCallback_;
    };
    return o;
  }

  norva::Expected<Result> runUpdate(const Release& r, Options o) {
    reports_.clear();
    o.ManifestRaw = r.raw;
    return Update(Background(), r.man, std::move(o));
  }
  Result mustRun(const Release& r, Options o) {
    auto res = runUpdate(r, std::move(o));
    // EXPECT rather than ASSERT, because gtest's fatal checks cannot be used in a function that
    // returns a value. After a failure the caller goes on with an empty Result.
    EXPECT_TRUE(res) << res.error().Message();
    return res.value_or(Result{});
  }

  // Searches from the end, so a phase reported many times yields its final figures. The pointer
  // goes into reports_ and is good only until the next report is added or the log cleared; it is
  // null if the phase never came.
  const Progress* lastReport(Phase ph) const {
    for (auto it = reports_.rbegin(); it != reports_.rend(); ++it) {
      if (it->Phase == ph) return &*it;
    }
    return nullptr;
  }
  // Runs of the same phase collapse to one entry: verifying, verifying, planning gives two. A
  // phase that came back after another would be listed again, so comparing the list also checks
  // the order.
  std::vector<std::string> phases() const {
    std::vector<std::string> out;
    for (const Progress& p : reports_) {
      if (out.empty() || out.back() != p.Phase) out.emplace_back(p.Phase);
    }
    return out;
  }
  // Compressed bytes the run meant to fetch. It is -1 when no planning report came, a value that
  // no real sum equals.
  std::int64_t Planned() const {
    return lastReport(kPlanning) ? lastReport(kPlanning)->BytesToDownload : -1;
  }

  // The folder holds exactly the release and the engine's two files.
  void expectExactly(const Release& r) {
    std::vector<std::string> want{".norva/manifest.json.gz", ".norva/state.json"};
    for (const File& f : r.man.Files) {
      want.push_back(f.Path);
      // A missing file reads as empty, so its hash alone would match an empty file of the release;
      // the comparison of whole trees below catches that case, and leftover files too.
      EXPECT_EQ(HashHex(ReadFile(game_.path() / f.Path).value_or("")).value(), f.SHA256) << f.Path;
    }
    std::sort(want.begin(), want.end());
    EXPECT_EQ(testing::Tree(game_.path()), want);
    EXPECT_EQ(ReadFile(manifestCopyPath(game_.path())).value_or(""), r.raw);
    EXPECT_EQ(LocalVersion(PathToUtf8(game_.path())), r.man.Version);
  }

  std::vector<std::string> temporaries() const {
    std::vector<std::string> out;
    for (const std::string& rel : testing::Tree(game_.path())) {
      // The assembled file carries the second ending until it is moved into place.
      if (rel.ends_with(".tmp") || rel.ends_with(".norva-tmp")) out.push_back(rel);
    }
    return out;
  }

  tools::testing::Store store_;
  // Initialised from store_, so it must be declared after it.
  testing::Server server_{store_.root()};
  TempDir game_;
  std::vector<Progress> reports_;
  std::atomic<int> inCallback_{0};
};

TEST_F(UpdateTest, FreshInstallThenUpToDate) {
  const std::string big = Bytes(1536 * KiB, 1);
  // Two paths with the same content, a small file in a folder and an empty file: four files to
  // patch, though the copy adds nothing to the download and the empty one has no bytes to fetch.
  const Release r = store_.Publish(
      {{"a.bin", big}, {"copy/a.bin", big}, {"b/c.txt", "hello"}, {"empty.dat", ""}}, "v1");
  tools::PatchServerOptions served;
  served.store = store_.root();
  auto real = tools::PatchServer::Start(served).value();
  Options o = opts();
  auto http = std::make_shared<HTTP>();
  http->Base = real->BaseURL();
  o.Fetch = http;

  const Result first = mustRun(r, o);
  std::int64_t distinct = 0;
  std::set<std::string> ids;
  for (const File& f : r.man.Files) {
    // insert reports whether the ID is new, so a chunk shared by both copies adds its stored size
    // once and then 0.
    for (const Chunk& c : f.Chunks) distinct += ids.insert(c.ID).second ? c.CSize : 0;
  }
  EXPECT_EQ(Planned(), distinct);
  EXPECT_EQ(first.Downloaded, distinct);  // the shared chunks were fetched once
  EXPECT_EQ(first.Reused, 0);
  EXPECT_EQ(first.FilesPatched, 4);
  EXPECT_FALSE(first.AlreadyLatest);
  EXPECT_EQ(first.VerifyFailed.size(), 4u);
  EXPECT_EQ(phases(),
            (std::vector<std::string>{"verifying", "planning", "downloading", "cleanup", "done"}));
  EXPECT_EQ(lastReport(kDone)->FilesDone, 4);
  EXPECT_EQ(lastReport(kDone)->BytesGot, distinct);
  for (const Progress& p : reports_) {
    if (p.Elapsed < std::chrono::milliseconds(500)) {
      EXPECT_EQ(p.Speed, 0);
    }
  }
  expectExactly(r);

  // Up to date: nothing read, nothing fetched; state and manifest copy written again.
  ASSERT_FALSE(RemoveFile(manifestCopyPath(game_.path())));
  const Result second = mustRun(r, o);
  EXPECT_TRUE(second.AlreadyLatest);
  EXPECT_EQ(second.FilesPatched, 0);
  EXPECT_EQ(second.Downloaded, 0);
  EXPECT_TRUE(second.VerifyFailed.empty());
  // With no file to patch, Update skips the patch step, so no downloading phase appears.
  EXPECT_EQ(phases(), (std::vector<std::string>{"verifying", "planning", "cleanup", "done"}));
  EXPECT_EQ(lastReport(kVerifying)->FilesChecked, 4);
  // The first run's recorded entries still match the files, so nothing has to be hashed.
  EXPECT_EQ(lastReport(kVerifying)->BytesHashed, 0);
  EXPECT_EQ(lastReport(kPlanning)->FilesToPatch, 0);
  EXPECT_EQ(lastReport(kPlanning)->BytesToDownload, 0);
  expectExactly(r);
}

struct ReuseCase {
  const char* name;
  Folder before;
  Folder after;
};

class ReuseTest : public UpdateTest, public ::testing::WithParamInterface<ReuseCase> {};

// Installs one release, updates to the next and checks plan, download and copy counts against
// expectationOf. The server's counts cover both runs, so a count of 1 also shows that the second
// run fetched no chunk the first had already brought.
TEST_P(ReuseTest, DownloadsOnlyWhatNoLocalFileHolds) {
  const Release v1 = store_.Publish(GetParam().before, "v1");
  mustRun(v1, opts());
  const auto served_v1 = server_.Served();
  const Release v2 = store_.Publish(GetParam().after, "v2");

  const Result res = mustRun(v2, opts());
  const Expectation want = expectationOf(v1, v2);
  EXPECT_EQ(Planned(), want.download);
  EXPECT_EQ(res.Downloaded, want.download);
  EXPECT_EQ(res.Reused, want.reused);
  // Guards against a case whose releases share no chunk, which would pass without testing reuse.
  EXPECT_GT(res.Reused, 0);
  for (const auto& [rel, n] : server_.Served()) EXPECT_EQ(n, 1) << rel;
  expectExactly(v2);
}

const std::string kOld = Bytes(1536 * KiB, 2);
const std::string kLarge = Bytes(5 * 1024 * KiB, 3);

// The second case inserts 3 KiB at 2600 KiB: a chunk found again beyond that point has to be read
// from an offset 3 KiB below the one it is written to. In the third, b/copy.bin is new and a.bin,
// which does not change, supplies it.
INSTANTIATE_TEST_SUITE_P(Cases, ReuseTest,
                         ::testing::Values(ReuseCase{"append",
                                                     {{"a.bin", kOld}},
                                                     {{"a.bin", kOld + Bytes(300 * KiB, 4)}}},
                                           ReuseCase{"insertion_in_a_large_file",
                                                     {{"big.bin", kLarge}},
                                                     {{"big.bin", kLarge.substr(0, 2600 * KiB) +
                                                                      Bytes(3 * KiB, 5) +
                                                                      kLarge.substr(2600 * KiB)}}},
                                           ReuseCase{"content_of_another_local_file",
                                                     {{"a.bin", kOld}},
                                                     {{"a.bin", kOld}, {"b/copy.bin", kOld}}}),
                         [](const auto& info) { return info.param.name; });

// With Target set, the new content goes to Norva_nou.exe while Norva.exe keeps version v1. The
// callbacks and the result go on using the manifest path, but the state is keyed by the path
// written, which is what the checks tell apart.
TEST_F(UpdateTest, TargetMappingWritesBesideTheManifestPath) {
  const Release v1 = store_.Publish({{"Norva.exe", Bytes(400 * KiB, 6)}}, "v1");
  mustRun(v1, opts());
  const Release v2 = store_.Publish({{"Norva.exe", Bytes(400 * KiB, 7)}}, "v2");
  Options o = opts();
  o.Target = [](std::string_view rel) {
    return rel == "Norva.exe" ? std::string("Norva_nou.exe") : std::string(rel);
  };
  std::vector<std::string> replaced;
  o.BeforeReplace = [&](std::string_view rel) {
    replaced.emplace_back(rel);
    return Error();
  };

  const Result res = mustRun(v2, o);
  EXPECT_EQ(replaced, std::vector<std::string>{"Norva.exe"});
  EXPECT_EQ(res.VerifyFailed, std::vector<std::string>{"Norva.exe"});
  EXPECT_EQ(HashHex(ReadFile(game_.path() / "Norva_nou.exe").value()).value(),
            v2.man.Files[0].SHA256);
  EXPECT_EQ(HashHex(ReadFile(game_.path() / "Norva.exe").value()).value(), v1.man.Files[0].SHA256);
  EXPECT_TRUE(loadState(game_.path()).Files.contains("Norva_nou.exe"));

  // A match at either path is up to date.
  EXPECT_TRUE(mustRun(v2, o).AlreadyLatest);
  // The rename puts the new content over the old at the manifest path and leaves nothing at the
  // target, so the last run has to accept the other of the two paths.
  ASSERT_FALSE(Rename(game_.path() / "Norva_nou.exe", game_.path() / "Norva.exe"));
  EXPECT_TRUE(mustRun(v2, o).AlreadyLatest);
}

// The last chunk of b.bin fails for good while every other chunk succeeds. What arrived must
// survive the failed run, either in a finished file with its hash recorded or in the cache, so
// that the second run fetches just the rest.
TEST_F(UpdateTest, FailingFileKeepsWhatWasDoneAndTheNextRunFetchesTheRest) {
  const Release r = store_.Publish({{"a.bin", Bytes(900 * KiB, 8)},
                                    {"b.bin", Bytes(900 * KiB, 9)},
                                    {"c.bin", Bytes(900 * KiB, 10)}},
                                   "v1");
  const std::string bad = ChunkPath(fileOf(r, "b.bin").Chunks.back().ID);
  std::set<std::string> others;
  for (const File& f : r.man.Files) {
    for (const Chunk& c : f.Chunks) others.insert(c.ID);
  }
  others.erase(fileOf(r, "b.bin").Chunks.back().ID);
  // The failure comes once every other chunk has arrived, so that the run stops with
  // chunks received that no file has taken yet.
  server_.SetHook([&](const std::string& rel, int) -> std::optional<testing::Server::Answer> {
    if (rel != bad) return std::nullopt;
    waitUntil("the other chunks in the cache", [&] {
      return std::all_of(others.begin(), others.end(), [&](const std::string& id) {
        return Stat(cacheDir(game_.path()) / id).has_value();
      });
    });
    return testing::Server::Answer{404, "gone"};
  });

  Options o = opts();
  o.Parallel = static_cast<int>(others.size()) + 1;  // no download waits behind the failing one
  auto failed = runUpdate(r, o);
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error().Message(), StartsWith("b.bin: " + bad + ": not found"));
  EXPECT_TRUE(Is(failed.error(), ErrNotFound));
  EXPECT_EQ(server_.Requests(bad), 4);
  EXPECT_THAT(temporaries(), ::testing::IsEmpty());
  const state st = loadState(game_.path());
  // Update sets the new version only after all files are patched; on a patch error it saves the
  // state with the version it loaded, here none.
  EXPECT_EQ(st.Version, "");
  for (const File& f : r.man.Files) {
    if (!ReadFile(game_.path() / f.Path)) continue;
    EXPECT_EQ(st.Files.at(f.Path).SHA256, f.SHA256) << f.Path;
  }
  // Every chunk fetched is either in a file now in place or in the cache.
  for (const auto& [rel, n] : server_.Served()) {
    const std::string id = rel.substr(rel.rfind('/') + 1);
    const bool placed = std::any_of(r.man.Files.begin(), r.man.Files.end(), [&](const File& f) {
      return st.Files.contains(f.Path) && std::any_of(f.Chunks.begin(), f.Chunks.end(),
                                                      [&](const Chunk& c) { return c.ID == id; });
    });
    EXPECT_TRUE(placed || Stat(cacheDir(game_.path()) / id)) << rel;
  }

  server_.SetHook(nullptr);
  const Result res = mustRun(r, opts());
  EXPECT_EQ(res.Downloaded, Planned());
  // The hook's 404 answers are not in Served, so the failed chunk too counts 1, from the second
  // run.
  for (const auto& [rel, n] : server_.Served()) EXPECT_EQ(n, 1) << rel;
  expectExactly(r);
}

// An outdated file that another changed file copies chunks from keeps its old version in
// place until that file has read them, however the patch tasks are scheduled.
TEST_F(UpdateTest, AnOutdatedSourceIsReplacedOnlyAfterTheFilesThatReadItHaveReadIt) {
  constexpr std::size_t MB = 1000 * 1000;
  const std::string x = Bytes(20 * MB, 40);
  const Release v1 = store_.Publish({{"data/a.bin", x}}, "v1");
  mustRun(v1, opts());
  // Both new files take chunks from the old a.bin: the new a.bin is the old content moved by 3000
  // bytes, and b.bin begins with its first 10 MB. Replacing a.bin early would take away b.bin's
  // source.
  const Release v2 = store_.Publish({{"data/a.bin", Bytes(3000, 41) + x},
                                     {"data/b.bin", x.substr(0, 10 * MB) + Bytes(10 * MB, 42)}},
                                    "v2");

  // b.bin's own chunks come late and slowly: only once a.bin's new version is complete.
  std::set<std::string> old_ids, late;
  for (const Chunk& c : v1.man.Files[0].Chunks) old_ids.insert(c.ID);
  for (const Chunk& c : fileOf(v2, "data/b.bin").Chunks) {
    if (!old_ids.contains(c.ID)) late.insert(ChunkPath(c.ID));
  }
  // The old a.bin has 20,000,000 bytes and the new one 20,003,000, so the length alone tells the
  // new version from the old, under either name.
  const std::int64_t a_size = fileOf(v2, "data/a.bin").Size;
  const auto complete = [&](const char* rel) {
    auto info = Stat(game_.path() / rel);
    return info && info->size == a_size;
  };
  server_.SetDelay(std::chrono::milliseconds(200));
  server_.SetHook([&](const std::string& rel, int) -> std::optional<testing::Server::Answer> {
    if (late.contains(rel)) {
      // Holds back b.bin's own chunks until the moment when replacing a.bin would become possible.
      waitUntil("a.bin assembled",
                [&] { return complete("data/a.bin.norva-tmp") || complete("data/a.bin"); });
    }
    return std::nullopt;
  });

  Options o = opts();
  o.Parallel = static_cast<int>(late.size()) + 2;  // a.bin's download never waits behind b.bin's
  const Result res = mustRun(v2, o);
  const Expectation want = expectationOf(v1, v2);
  EXPECT_EQ(Planned(), want.download);
  EXPECT_EQ(res.Downloaded, want.download);
  EXPECT_EQ(res.Reused, want.reused);
  EXPECT_EQ(lastReport(kDone)->BytesGot, lastReport(kDone)->BytesToDownload);
  for (const auto& [rel, n] : server_.Served()) EXPECT_EQ(n, 1) << rel;
  expectExactly(v2);
}

// The next files' downloads do not wait for a patch task to take their file: with every
// patch task held on a file of its own and the next file waiting to be handed out, the
// chunk of the file after that still comes.
TEST_F(UpdateTest, LaterFilesDownloadWhileEveryPatchTaskIsBusy) {
  const Release r = store_.Publish({{"a.bin", Bytes(100 * KiB, 51)},
                                    {"b.bin", Bytes(100 * KiB, 52)},
                                    {"c.bin", Bytes(100 * KiB, 53)},
                                    {"d.bin", Bytes(100 * KiB, 54)},
                                    {"e.bin", Bytes(100 * KiB, 55)}},
                                   "v1");
  const std::string last = ChunkPath(fileOf(r, "e.bin").Chunks[0].ID);
  server_.SetHook([&](const std::string& rel, int) -> std::optional<testing::Server::Answer> {
    // The chunks of a.bin to d.bin get no answer until e.bin's first chunk has been requested. If
    // a download began only when a patch task took the file, that request would never come and the
    // wait would give up with a failure.
    if (rel.starts_with("chunks/") && rel != last) {
      waitUntil("e.bin's chunk asked for", [&] { return server_.Requests(last) > 0; });
    }
    return std::nullopt;
  });
  const Result res = mustRun(r, opts());
  EXPECT_EQ(res.FilesPatched, 5);
  for (const auto& [rel, n] : server_.Served()) EXPECT_EQ(n, 1) << rel;
  expectExactly(r);
}

TEST_F(UpdateTest, CancellationDuringARetryWaitEndsTheRunAtOnce) {
  const Release v1 = store_.Publish({{"a.bin", Bytes(300 * KiB, 11)}}, "v1");
  mustRun(v1, opts());
  const Release v2 = store_.Publish({{"a.bin", Bytes(300 * KiB, 12)}}, "v2");
  const Ctx ctx = WithCancel(Background());
  const std::string wanted = ChunkPath(v2.man.Files[0].Chunks[0].ID);
  server_.SetHook([&](const std::string& rel, int) -> std::optional<testing::Server::Answer> {
    if (rel != wanted) return std::nullopt;
    // Cancels while the request is still being served. The 500 that follows is retryable, so
    // without the cancellation the engine would go into the hour-long wait.
    ctx->Cancel();
    return testing::Server::Answer{500, "busy"};
  });

  Options o = opts();
  o.ManifestRaw = v2.raw;
  o.RetryWait = std::chrono::hours(1);
  auto res = Update(ctx, v2.man, o);
  ASSERT_FALSE(res);
  EXPECT_TRUE(Is(res.error(), ErrCanceled)) << res.error().Message();
  EXPECT_EQ(server_.Requests(wanted), 1);
  EXPECT_EQ(HashHex(ReadFile(game_.path() / "a.bin").value()).value(), v1.man.Files[0].SHA256);
  EXPECT_THAT(temporaries(), ::testing::IsEmpty());
  EXPECT_EQ(LocalVersion(PathToUtf8(game_.path())), "v1");
}

struct FaultCase {
  const char* name;
  // The faulty answer for a chunk whose content is `plain` and stored object `object`.
  std::function<testing::Server::Answer(const std::string& plain, const std::string& object)>
      answer;
  std::function<std::string(const Chunk&)> message;  // the file's error after it
  // Null when the error has no sentinel to compare with; then only the message is checked.
  const Error* cause;
};

class ChunkFaultTest : public UpdateTest, public ::testing::WithParamInterface<FaultCase> {};

// Runs the same fault twice: first without end, so the file fails after four requests, then with
// three more bad answers before the good one. The bad answer is built from the chunk's content and
// stored object, so each case can damage either.
TEST_P(ChunkFaultTest, RetriedFourTimesThenFailsTheFile) {
  const std::string content = Bytes(200 * KiB, 13);
  const Release r = store_.Publish({{"a.bin", content}}, "v1");
  const Chunk& c = r.man.Files[0].Chunks[0];
  const std::string rel = ChunkPath(c.ID);
  const testing::Server::Answer bad = GetParam().answer(content, store_.Object(c));
  // Large enough that every request counts as faulty. The hook holds a reference, so changing it
  // later changes the hook as well.
  int faults = 1 << 30;
  server_.SetHook(
      [&](const std::string& path, int earlier) -> std::optional<testing::Server::Answer> {
        if (path == rel && earlier < faults) return bad;
        return std::nullopt;
      });

  auto failed = runUpdate(r, opts());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message(), "a.bin: " + GetParam().message(c));
  if (GetParam().cause) {
    EXPECT_TRUE(Is(failed.error(), *GetParam().cause));
  }
  EXPECT_EQ(server_.Requests(rel), 4);
  EXPECT_FALSE(Stat(game_.path() / "a.bin"));

  // Three more bad answers, then the good one: every body received counts.
  faults = 4 + 3;
  const Result res = mustRun(r, opts());
  // Only a 200 answer delivers a body to count; the others in the table have empty ones. A bad
  // body of 1000 bytes would add 3000.
  const std::int64_t counted =
      bad.status == 200 ? 3 * static_cast<std::int64_t>(bad.body.size()) : 0;
  EXPECT_EQ(res.Downloaded, Planned() + counted);
  expectExactly(r);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChunkFaultTest,
    ::testing::Values(
        FaultCase{"missing",
                  [](auto&, auto&) {
                    return testing::Server::Answer{404, ""};
                  },
                  [](const Chunk& c) { return ChunkPath(c.ID) + ": not found"; }, &ErrNotFound},
        FaultCase{"server_error",
                  [](auto&, auto&) {
                    return testing::Server::Answer{503, ""};
                  },
                  [](const Chunk& c) { return ChunkPath(c.ID) + ": server answered 503"; },
                  nullptr},
        FaultCase{"wrong_size",
                  [](const std::string& plain, auto&) {
                    // One byte too many. The message expects c.Size + 1, which fits because the
                    // chunk covers the whole 200 KiB of content.
                    return testing::Server::Answer{200, zstdFrame(plain + "x")};
                  },
                  [](const Chunk& c) {
                    return fmt::format("chunk {}: {} bytes, expected {}", short_(c.ID), c.Size + 1,
                                       c.Size);
                  },
                  nullptr},
        FaultCase{"wrong_hash",
                  [](std::string plain, auto&) {
                    // Flipping one bit keeps the length, so the size check passes and the hash
                    // check has to catch it.
                    plain[100] ^= 1;
                    return testing::Server::Answer{200, zstdFrame(plain)};
                  },
                  [](const Chunk& c) {
                    return fmt::format("chunk {}: content does not match its hash", short_(c.ID));
                  },
                  &ErrChunkHash}),
    [](const auto& info) { return info.param.name; });

// A body from a mirror counts like any other; one that fails its proof costs the run those
// bytes and no retry wait, and its chunk comes from the patch base instead.
TEST_F(UpdateTest, AMirrorsBadBodyCountsAndCostsNoRetryWait) {
  const Release r = store_.Publish({{"a.bin", Bytes(1536 * KiB, 21)}}, "v1");
  testing::Server mirror(store_.root());
  std::atomic<std::int64_t> bad{0};
  mirror.SetHook([&](const std::string& rel, int) -> std::optional<testing::Server::Answer> {
    if (!rel.starts_with("chunks/")) return std::nullopt;
    std::string body = ReadFile(store_.root() / PathFromUtf8(rel)).value();
    // The frame is damaged but keeps its length, and bad sums the bodies sent, whichever server
    // thread sends them, so the final count can be predicted exactly.
    body[body.size() / 2] ^= 1;
    bad += static_cast<std::int64_t>(body.size());
    return testing::Server::Answer{200, body};
  });
  HTTP patch;
  patch.Base = server_.Base();
  Options o = opts();
  o.Fetch = std::make_shared<Mirrors>(patch, std::vector<std::string>{mirror.Base()});
  o.RetryWait = std::chrono::hours(1);  // a wait taken would end the run at the deadline
  o.ManifestRaw = r.raw;
  reports_.clear();
  auto res = Update(WithTimeout(Background(), std::chrono::seconds(60)), r.man, std::move(o));
  ASSERT_TRUE(res) << res.error().Message();
  EXPECT_GT(bad, 0);
  EXPECT_EQ(res->Downloaded, Planned() + bad);
  // Every chunk came from the patch base once.
  std::set<std::string> chunks;
  for (const Chunk& c : r.man.Files[0].Chunks) chunks.insert(ChunkPath(c.ID));
  EXPECT_EQ(server_.Served().size(), chunks.size());
  for (const auto& [rel, times] : server_.Served()) EXPECT_EQ(times, 1) << rel;
  expectExactly(r);
}

TEST_F(UpdateTest, TruncatedChunkObjectIsFetchedAgain) {
  const Release r = store_.Publish({{"a.bin", Bytes(200 * KiB, 14)}}, "v1");
  const Chunk& c = r.man.Files[0].Chunks[0];
  const std::string object = store_.Object(c);
  server_.SetHook(
      [&](const std::string& rel, int earlier) -> std::optional<testing::Server::Answer> {
        if (rel != ChunkPath(c.ID) || earlier > 0) return std::nullopt;
        // Half an object is not a complete chunk, but its bytes did arrive, so Downloaded includes
        // them: for an object of 1000 bytes cut to 500, the figure is Planned() plus 500.
        return testing::Server::Answer{200, object.substr(0, object.size() / 2)};
      });
  const Result res = mustRun(r, opts());
  EXPECT_EQ(res.Downloaded, Planned() + static_cast<std::int64_t>(object.size() / 2));
  EXPECT_EQ(server_.Requests(ChunkPath(c.ID)), 2);
  expectExactly(r);
}

TEST_F(UpdateTest, BadCacheEntriesAreReplaced) {
  const std::string content = Bytes(200 * KiB, 15);
  const Release r = store_.Publish({{"a.bin", content}}, "v1");
  const Chunk& c = r.man.Files[0].Chunks[0];
  std::string flipped = content.substr(0, c.Size);
  flipped[7] ^= 1;
  // Two kinds of damage: an entry of half the length and one of the right length with a flipped
  // bit. Planning looks only at whether the entry exists, so both are counted as present and found
  // bad later, when read.
  for (const std::string& bad : {content.substr(0, c.Size / 2), flipped}) {
    ASSERT_FALSE(writeAtomic(cacheDir(game_.path()) / c.ID, bad));
    const Result res = mustRun(r, opts());
    EXPECT_EQ(Planned(), 0);  // the entry looked usable when planning
    EXPECT_EQ(res.Downloaded, c.CSize);
    expectExactly(r);
    ASSERT_FALSE(RemoveFile(game_.path() / "a.bin"));
  }
}

TEST_F(UpdateTest, ACacheEntryThisRunFetchedAndAnotherProgramChangedIsFetchedAgain) {
  const Release r = store_.Publish({{"a.bin", Bytes(1536 * KiB, 25)}}, "v1");
  ASSERT_GE(r.man.Files[0].Chunks.size(), 2u);
  const Chunk& first = r.man.Files[0].Chunks[0];
  const Chunk& second = r.man.Files[0].Chunks[1];
  const Path entry = cacheDir(game_.path()) / first.ID;
  // Once the first chunk is in the cache, and before the file is assembled, its entry
  // changes in place, keeping its length.
  server_.SetHook(
      [&](const std::string& rel, int earlier) -> std::optional<testing::Server::Answer> {
        // The second chunk's request is the point to hold: the file cannot be assembled without
        // it, so the first chunk's entry can be changed before assembly reads it. Acting only on
        // the first such request means the entry is spoiled just once.
        if (rel != ChunkPath(second.ID) || earlier > 0) return std::nullopt;
        waitUntil("the first chunk in the cache", [&] { return Stat(entry).has_value(); });
        std::string changed = ReadFile(entry).value();
        changed[11] ^= 1;
        EXPECT_FALSE(WriteFile(entry, changed));
        return std::nullopt;
      });
  const Result res = mustRun(r, opts());
  // The second request shows that a cache entry is checked again when it is used, even if this run
  // wrote it.
  EXPECT_EQ(server_.Requests(ChunkPath(first.ID)), 2);
  EXPECT_EQ(res.Downloaded, Planned() + first.CSize);
  expectExactly(r);
}

TEST_F(UpdateTest, ParallelBoundsDownloadsAcrossTheRun) {
  Folder files;
  for (int i = 0; i < 3; ++i) files["f" + std::to_string(i)] = Bytes(2048 * KiB, 16 + i);
  const Release r = store_.Publish(files, "v1");
  // The -3 covers the values not above zero, which withDefaults turns into 8.
  for (const int parallel : {2, -3}) {
    ASSERT_FALSE(RemoveAll(game_.path()));
    testing::Server counting(store_.root());
    counting.SetDelay(std::chrono::milliseconds(30));
    Options o = opts();
    o.Parallel = parallel;
    o.Fetch = counting.Fetch();
    mustRun(r, o);
    if (parallel == 2) {
      // Exactly 2: the limit is kept across three files and also used in full. A limit per file
      // would let the peak go higher.
      EXPECT_EQ(counting.MaxConcurrent(), 2);
    } else {
      EXPECT_GT(counting.MaxConcurrent(), 2);
      EXPECT_LE(counting.MaxConcurrent(), 8);
    }
  }
}

TEST_F(UpdateTest, LocalSourceChangedAfterVerificationIsFetched) {
  const std::string content = Bytes(700 * KiB, 22);
  const Release v1 = store_.Publish({{"a.bin", content}}, "v1");
  mustRun(v1, opts());
  const Release v2 = store_.Publish({{"a.bin", content}, {"b.bin", content}}, "v2");
  Options o = opts();
  auto record = o.Progress;
  o.Progress = [&](const Progress& p) {
    // Between planning and patching, as another program might.
    if (p.Phase == kPlanning) testing::Put(game_.path(), "a.bin", std::string(content.size(), 0));
    record(p);
  };
  const Result res = mustRun(v2, o);
  std::int64_t all = 0;
  for (const Chunk& c : v2.man.Files[0].Chunks) all += c.CSize;
  EXPECT_EQ(Planned(), 0);
  EXPECT_EQ(res.Downloaded, all);
  EXPECT_EQ(res.Reused, 0);
  EXPECT_EQ(HashHex(ReadFile(game_.path() / "b.bin").value()).value(), v2.man.Files[1].SHA256);
}

TEST_F(UpdateTest, ChunkListedTwiceIsFetchedOnce) {
  const std::string content = Bytes(200 * KiB, 23);
  Release r = store_.Publish({{"a.bin", content}}, "v1");
  // A copy, since the File that holds the chunk is replaced below.
  const Chunk c = r.man.Files[0].Chunks[0];
  const std::string one = content.substr(0, c.Size);
  // A hand-made file of the same chunk twice: the plan, the queue of downloads and the assembly
  // each meet the ID two times, while one request must be enough.
  r.man.Files[0] = File{"a.bin", 2 * c.Size, HashHex(one + one).value(), {c, c}};
  r.raw.clear();
  Options o = opts();
  // Called directly, as runUpdate would pass the emptied raw bytes as the manifest's.
  auto res = Update(Background(), r.man, o);
  ASSERT_TRUE(res) << res.error().Message();
  EXPECT_EQ(res->Downloaded, c.CSize);
  EXPECT_EQ(server_.Requests(ChunkPath(c.ID)), 1);
  EXPECT_EQ(ReadFile(game_.path() / "a.bin").value(), one + one);
  // Without the stored bytes, the copy is the engine's own encoding.
  EXPECT_EQ(DecodeManifest(ReadFile(manifestCopyPath(game_.path())).value(), nullptr).value(),
            r.man);
}

#ifndef _WIN32
TEST_F(UpdateTest, WriteErrorOfTheLastBufferFailsTheFileWithThatError) {
  const std::string content = Bytes(200 * KiB, 24);
  const Release v1 = store_.Publish({{"a.bin", content}}, "v1");
  mustRun(v1, opts());
  const Release v2 = store_.Publish({{"a.bin", content}, {"b.bin", content}}, "v2");
  // The whole file sits in the write buffer until the end; the file system refuses it.
  rlimit saved;
  getrlimit(RLIMIT_FSIZE, &saved);
  // Writing past the limit raises SIGXFSZ, which ends the process by default; ignored, it lets the
  // write fail with EFBIG instead.
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // Below the 200 KiB of b.bin. Its chunks come from the local a.bin, so no downloaded cache entry
  // can reach the limit before the assembled file does.
  small.rlim_cur = 100 * KiB;
  setrlimit(RLIMIT_FSIZE, &small);
  auto res = runUpdate(v2, opts());
  // Limit and handler belong to the whole process and are put back before the first ASSERT, which
  // could leave the test early.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_handler);

  ASSERT_FALSE(res);
  EXPECT_THAT(res.error().Message(), StartsWith("b.bin: write "));
  EXPECT_THAT(res.error().Message(), HasSubstr("File too large"));
  EXPECT_FALSE(Stat(game_.path() / "b.bin"));
  EXPECT_THAT(temporaries(), ::testing::IsEmpty());
}
#endif

#ifdef _WIN32
// A game file that another program (a virus scanner, a backup, the game itself) holds open
// without sharing deletion cannot be replaced; the engine tries the replacement again for a
// few seconds before the file fails.
class HeldGameFileTest : public UpdateTest {
 protected:
  void SetUp() override {
    v1_ = store_.Publish({{"a.bin", Bytes(300 * KiB, 30)}, {"b.bin", Bytes(300 * KiB, 31)}}, "v1");
    mustRun(v1_, opts());
    v2_ = store_.Publish({{"a.bin", Bytes(300 * KiB, 32)}, {"b.bin", Bytes(300 * KiB, 33)}}, "v2");
  }
  void hold(const char* rel) {
    // Without FILE_SHARE_DELETE the file can still be read and hashed by the engine, but not
    // replaced.
    held_.reset(CreateFileW((game_.path() / rel).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                            nullptr));
    ASSERT_TRUE(held_.valid()) << LastWin32Error("hold").Message();
  }

  Release v1_, v2_;
  Win32Handle held_;
};

TEST_F(HeldGameFileTest, AFileReleasedAfterASecondIsReplacedAndTheRunSucceeds) {
  hold("a.bin");
  std::jthread releaser;
  Options o = opts();
  o.BeforeReplace = [&](std::string_view rel) {
    // Let go a second after the engine first tries to replace it.
    if (rel == "a.bin") {
      releaser = std::jthread([this] {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        held_.reset();
      });
    }
    return Error();
  };
  const Result res = mustRun(v2_, o);
  EXPECT_EQ(res.FilesPatched, 2);
  // Joined first, so that the thread no longer touches held_ and the handle is closed when the
  // folder is read.
  if (releaser.joinable()) releaser.join();
  expectExactly(v2_);
}

TEST_F(HeldGameFileTest, AFileHeldThroughTheRunFailsAndTheNextRunTakesItFromTheCache) {
  hold("a.bin");
  auto failed = runUpdate(v2_, opts());
  held_.reset();
  ASSERT_FALSE(failed);
  const std::string message = failed.error().Message();
  EXPECT_THAT(message, StartsWith("a.bin: rename "));
  EXPECT_TRUE(message.ends_with(Win32ErrorText(ERROR_SHARING_VIOLATION)) ||
              message.ends_with(Win32ErrorText(ERROR_ACCESS_DENIED)))
      << message;
  EXPECT_THAT(temporaries(), ::testing::IsEmpty());
  EXPECT_EQ(HashHex(ReadFile(game_.path() / "a.bin").value()), fileOf(v1_, "a.bin").SHA256);
  EXPECT_EQ(HashHex(ReadFile(game_.path() / "b.bin").value()), fileOf(v2_, "b.bin").SHA256);

  const auto servedBefore = server_.Served();
  const Result res = mustRun(v2_, opts());
  // The failed run left a.bin's chunks in the cache and b.bin in place, so one file is patched
  // without a download.
  EXPECT_EQ(res.Downloaded, 0);
  EXPECT_EQ(res.FilesPatched, 1);
  EXPECT_EQ(server_.Served(), servedBefore) << "nothing fetched again";
  expectExactly(v2_);
}
#endif

struct FileFailure {
  const char* name;
  std::function<void(const Path& game, Release& next, Options& o)> arrange;
  // The start of the run's error, given the SHA-256 of the file's new content.
  std::function<std::string(const std::string& sha)> message;
};

class FileFailureTest : public UpdateTest, public ::testing::WithParamInterface<FileFailure> {};

TEST_P(FileFailureTest, FailsTheRunAndKeepsTheOldFile) {
  const Release v1 = store_.Publish({{"d/x.bin", Bytes(300 * KiB, 20)}, {"y.bin", "y"}}, "v1");
  mustRun(v1, opts());
  Release v2 = store_.Publish({{"d/x.bin", Bytes(300 * KiB, 21)}, {"y.bin", "y"}}, "v2");
  // Taken before arrange, which may change the hash in the manifest.
  const std::string sha = fileOf(v2, "d/x.bin").SHA256;
  Options o = opts();
  o.Fetch = std::make_shared<testing::FolderFetcher>(store_.root());  // no transport in play
  GetParam().arrange(game_.path(), v2, o);
  // Read after arrange, because a case may turn the file into a folder; the marker then means "not
  // readable" both before and after the run.
  const std::string old = ReadFile(game_.path() / "d/x.bin").value_or("(folder)");

  auto res = runUpdate(v2, o);
  ASSERT_FALSE(res);
  EXPECT_THAT(res.error().Message(), StartsWith(GetParam().message(sha)));
  EXPECT_EQ(ReadFile(game_.path() / "d/x.bin").value_or("(folder)"), old);
  EXPECT_THAT(temporaries(), ::testing::IsEmpty());
  EXPECT_EQ(LocalVersion(PathToUtf8(game_.path())), "v1");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FileFailureTest,
    ::testing::Values(
        FileFailure{"assembled_file_does_not_match",
                    [](const Path&, Release& next, Options&) {
                      // The chunks stay right and only the hash of the whole file is wrong, so the
                      // fault appears after assembly.
                      next.man.Files[0].SHA256 = HashHex("something else").value();
                    },
                    [](const std::string& sha) {
                      // The digits are those of the content assembled, not of the false hash in
                      // the manifest.
                      return "d/x.bin: assembled file does not match the manifest (" +
                             sha.substr(0, 12) + ")";
                    }},
        FileFailure{"before_replace_refuses",
                    [](const Path&, Release&, Options& o) {
                      o.BeforeReplace = [](std::string_view rel) {
                        return Errorf("{} is in use", rel);
                      };
                    },
                    [](const std::string&) { return std::string("d/x.bin: d/x.bin is in use"); }},
        FileFailure{"target_cannot_be_replaced",
                    [](const Path& game, Release&, Options&) {
                      EXPECT_FALSE(RemoveFile(game / "d/x.bin"));
                      testing::Put(game, "d/x.bin/inside", "keeps the folder");
                    },
                    [](const std::string&) { return std::string("d/x.bin: rename "); }},
        // A read-only folder as the system reports it, for every user: the super-user's
        // writes are not stopped by permissions, and Windows folders have none.
        FileFailure{"folder_is_read_only",
                    [](const Path& game, Release&, Options& o) {
                      // Refuses only paths directly in d, so the cache and the state, which lie
                      // elsewhere, can still be written.
                      o.BeforeCreate = [folder = game / "d"](const Path& p) {
                        return p.parent_path() == folder
                                   ? Errorf("open {}: Permission denied", PathToUtf8(p))
                                   : Error();
                      };
                    },
                    [](const std::string&) { return std::string("d/x.bin: open "); }}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace norva::depot
