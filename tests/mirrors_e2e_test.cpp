// The built launcher installing a release whose signed pointer names mirrors, against four
// bases on loopback addresses of their own: the patch base and three mirrors, each faulty
// in its own way.
#include <gtest/gtest.h>

#include <norva/build_settings.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>

#include "base/files.h"
#include "base/testing/temp_dir.h"
#include "depot/http.h"
#include "depot/patch_server.h"
#include "net/testing/http_server.h"
#include "tests/fake_client.h"
#include "tests/testing/launcher_apart.h"
#include "tests/testing/releases.h"
#include "tests/testing/subprocess.h"
#include "tools/publish.h"
#include "tools/store_reader.h"

namespace norva {
namespace {

using namespace std::chrono_literals;
using net::testing::TestHttpServer;

const Path kBinDir = NORVA_BIN_DIR;

// One GET a base received for a chunk object, in the order they came.
struct ChunkRequest {
  std::string path;
  std::int64_t size = 0;  // the object's stored size
  bool corrupt = false;   // answered with other bytes
  Clock::time_point at;
};

// What a base does with the request for a store file it holds.
enum class Fault { none, corruptAfterTwo, silent };

// A base serving a store folder, and taking reports, on a loopback address of its own.
class StoreBase {
 public:
  StoreBase(Path store, std::string host, Fault fault) : store_(std::move(store)), fault_(fault) {
    server_.http.Get(R"(/v2/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
      answer(req, res);
    });
    server_.http.Post(R"(/v2/(report|crash))",
                      [](const httplib::Request&, httplib::Response& res) { res.status = 200; });
    server_.start(std::move(host));
  }
  std::string url() const { return server_.url("/v2"); }

  std::vector<ChunkRequest> chunks() {
    std::lock_guard lock(mu_);
    return chunks_;
  }
  // The store files asked for, sorted: the pointer, the manifest, the chunk objects.
  std::vector<std::string> files() {
    std::lock_guard lock(mu_);
    std::vector<std::string> out = files_;
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  void answer(const httplib::Request& req, httplib::Response& res) {
    const std::string rel = req.matches[1];
    if (rel == "status") return;  // 404: the launcher shows the server as unknown
    std::optional<std::string> body;
    if (!depot::CheckRel(rel)) {
      if (auto bytes = ReadFile(store_ / PathFromUtf8(rel))) body = std::move(*bytes);
    }
    bool corrupt = false;
    {
      std::lock_guard lock(mu_);
      files_.push_back(rel);
      if (body && rel.starts_with("chunks/")) {
        corrupt = fault_ == Fault::corruptAfterTwo && chunks_.size() >= 2;
        chunks_.push_back({rel, static_cast<std::int64_t>(body->size()), corrupt, Clock::now()});
      }
    }
    if (fault_ == Fault::silent) {
      (void)server_.released->Wait();
      return;
    }
    if (!body) {
      res.status = 404;
      return;
    }
    if (corrupt) (*body)[body->size() / 2] ^= 0x20;
    res.set_content(std::move(*body), "application/octet-stream");
  }

  const Path store_;
  const Fault fault_;
  std::mutex mu_;
  std::vector<ChunkRequest> chunks_;
  std::vector<std::string> files_;
  TestHttpServer server_;  // last: it stops before the rest goes
};

std::int64_t sizeOf(const std::vector<ChunkRequest>& requests) {
  std::int64_t total = 0;
  for (const ChunkRequest& r : requests) total += r.size;
  return total;
}

class MirrorsRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!build::kTestHooks) GTEST_SKIP() << "needs a test build (-DNORVA_TEST_HOOKS=ON)";
    ASSERT_TRUE(apart_.Make(root_.path()));
    // About fifty chunks, so that every base gets its share.
    ASSERT_TRUE(testing::MakeSourceAndGame(root_.path(), 24 << 20, 3));
    std::filesystem::copy_file(testing::FakeClientProgram(), src_ / "Norva-Main.exe");
  }

  // Publishes the source folder into `store`, naming `mirrors` in the pointer.
  void publish(const Path& store, std::vector<std::string> mirrors) {
    tools::PublishOptions options;
    options.src = src_;
    options.store = store;
    options.version = "20260201-000001";
    options.buildId = "b-mirrors";
    options.created = "2026-02-01T00:00:01Z";  // the same manifest bytes in every store
    options.mirrors = std::move(mirrors);
    auto published = tools::Publish(options, tools::ReleaseKey::Load(NORVA_DEV_KEY).value());
    ASSERT_TRUE(published) << published.error().Message();
  }

  // Runs the launcher from a fresh game folder `game` whose patch.txt names `base`.
  testing::Ran runLauncher(const Path& game, const std::string& base) {
    EXPECT_FALSE(MakeDirs(game));
    EXPECT_FALSE(WriteFile(game / "patch.txt", base + "\n"));
    testing::ConfigureFakeClient(game, apart_.ClientConfig());
    EXPECT_TRUE(testing::PlaceProgram(kBinDir / "norva", game / "norva"));
    std::map<std::string, std::string> env = {{"NORVA_UI", "simplu"},
                                              {"NORVA_TEST_MIRROR_STALL_MS", "1000"}};
    apart_.AddTo(env);
    return testing::Run({.argv = {PathToUtf8(game / "norva")},
                         .env = std::move(env),
                         .unset = {"DISPLAY", "WAYLAND_DISPLAY"},
                         .cwd = PathToUtf8(root_.path()),
                         .withStderr = true},
                        90s);
  }

  void expectTheRelease(const Path& game) {
    for (const char* f : {"data/world.pak", "readme.txt", "Norva-Main.exe"}) {
      EXPECT_EQ(testing::Fingerprint(game / f), testing::Fingerprint(src_ / f)) << f;
    }
    EXPECT_FALSE(Stat(game / "launcher-error.txt"))
        << ReadFile(game / "launcher-error.txt").value_or("");
  }

  // The stored bytes of every chunk of the release: what an empty folder must download.
  std::int64_t planned(const Path& store) {
    std::map<std::string, std::int64_t> sizes;
    const depot::Manifest man = tools::ReadRelease(store, "20260201-000001").value();
    for (const depot::File& f : man.Files) {
      for (const depot::Chunk& c : f.Chunks) sizes[c.ID] = c.CSize;
    }
    std::int64_t total = 0;
    for (const auto& [id, size] : sizes) total += size;
    return total;
  }

  TempDir root_;
  testing::LauncherApart apart_;
  const Path src_ = root_.path() / "src";
};

TEST_F(MirrorsRun, InstallsPastADeadACorruptAndASilentMirror) {
  const Path store = root_.path() / "store";
  StoreBase patch(store, "127.0.0.1", Fault::none);
  StoreBase corrupt(store, "127.0.0.3", Fault::corruptAfterTwo);
  StoreBase silent(store, "127.0.0.4", Fault::silent);
  ASSERT_NO_FATAL_FAILURE(
      publish(store, {TestHttpServer::GoneURL("127.0.0.2", "/v2"), corrupt.url(), silent.url()}));

  const Path game = root_.path() / "game";
  const testing::Ran ran = runLauncher(game, patch.url());
  EXPECT_EQ(ran.status, 0) << ran.out;
  expectTheRelease(game);

  // The pointer came from the patch base alone.
  for (StoreBase* mirror : {&corrupt, &silent}) {
    const auto asked = mirror->files();
    EXPECT_EQ(std::count(asked.begin(), asked.end(), "latest.json"), 0);
  }
  // The corrupt mirror was put aside at its first bad body: what came after it had been
  // asked for already, by the downloads running then (8 at most, that one included).
  const auto fromCorrupt = corrupt.chunks();
  const auto firstBad = std::find_if(fromCorrupt.begin(), fromCorrupt.end(),
                                     [](const ChunkRequest& r) { return r.corrupt; });
  ASSERT_NE(firstBad, fromCorrupt.end()) << "the corrupt mirror got no third object";
  EXPECT_LE(fromCorrupt.end() - firstBad, 8);
  // The silent one was put aside within 10 s of its first request.
  const auto fromSilent = silent.chunks();
  ASSERT_FALSE(fromSilent.empty());
  EXPECT_LE(fromSilent.size(), 8u);
  EXPECT_LT(fromSilent.back().at - fromSilent.front().at, 10s);
  // Beyond the plan, only the requests abandoned: the bad bodies and the silent ones.
  std::int64_t abandoned = sizeOf(fromSilent);
  for (auto r = firstBad; r != fromCorrupt.end(); ++r) abandoned += r->corrupt ? r->size : 0;
  const std::int64_t requested = sizeOf(patch.chunks()) + sizeOf(fromCorrupt) + sizeOf(fromSilent);
  EXPECT_LE(requested - planned(store), abandoned);
  EXPECT_GE(requested, planned(store));
}

TEST_F(MirrorsRun, WithEveryMirrorDownThePatchBaseGetsTheRequestsItGetsWithoutMirrors) {
  const Path alone = root_.path() / "alone", mirrored = root_.path() / "mirrored";
  ASSERT_NO_FATAL_FAILURE(publish(alone, {}));
  ASSERT_NO_FATAL_FAILURE(publish(mirrored, {TestHttpServer::GoneURL("127.0.0.2", "/v2"),
                                             TestHttpServer::GoneURL("127.0.0.3", "/v2"),
                                             TestHttpServer::GoneURL("127.0.0.4", "/v2")}));
  StoreBase withoutMirrors(alone, "127.0.0.1", Fault::none);
  StoreBase withMirrors(mirrored, "127.0.0.1", Fault::none);

  const testing::Ran first = runLauncher(root_.path() / "game1", withoutMirrors.url());
  EXPECT_EQ(first.status, 0) << first.out;
  expectTheRelease(root_.path() / "game1");
  const testing::Ran second = runLauncher(root_.path() / "game2", withMirrors.url());
  EXPECT_EQ(second.status, 0) << second.out;
  expectTheRelease(root_.path() / "game2");
  EXPECT_EQ(withMirrors.files(), withoutMirrors.files());
  EXPECT_EQ(sizeOf(withMirrors.chunks()), planned(mirrored));
}

}  // namespace
}  // namespace norva
