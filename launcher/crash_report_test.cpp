#include "launcher/crash_report.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>

#include <openssl/evp.h>
#include <nlohmann/json.hpp>

#include "base/testing/temp_dir.h"
#include "launcher/main/settings.h"
#include "launcher/testing/local_patch_server.h"
#include "net/gzip.h"
#include "net/testing/http_server.h"
#include "platform/system.h"

namespace norva::launcher {
namespace {

using namespace std::chrono_literals;
using net::testing::TestHttpServer;

// A fixed moment the tests measure ages back from.
const WallClock::time_point kNow = WallClock::time_point(std::chrono::seconds(1'700'000'000));

// Writes `bytes` to `path` (creating its folders), modified `age` before `now`.
void Put(const Path& path, std::string_view bytes, std::chrono::seconds age,
         WallClock::time_point now = kNow) {
  ASSERT_FALSE(MakeDirs(path.parent_path()));
  ASSERT_FALSE(WriteFile(path, bytes));
  ASSERT_FALSE(SetModTime(path, UnixNanos(now - age)));
}

std::string pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
  return s;
}

std::string randomBytes(std::size_t n) {
  std::mt19937_64 rng(42);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

std::string gunzip(std::string_view gz) {
  net::GunzipReader reader(gz, kMaxDump + 1);
  EXPECT_FALSE(reader.Open());
  std::string out(std::istreambuf_iterator<char>(&reader), {});
  EXPECT_FALSE(reader.Err());
  return out;
}

std::string base64Decode(std::string_view b64) {
  std::string out(b64.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(b64.data()),
                                static_cast<int>(b64.size()));
  EXPECT_GE(n, 0);
  const std::size_t padding = b64.ends_with("==") ? 2 : b64.ends_with("=") ? 1 : 0;
  out.resize(static_cast<std::size_t>(n) - padding);
  return out;
}

TEST(ReadTailRecent, AgeKindAndTail) {
  TempDir dir;
  const Path p = dir.path() / "syserr.txt";
  const std::string big = pattern(100 * 1024);
  struct Case {
    std::chrono::seconds age;
    std::string content;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {60s, big, big.substr(big.size() - kMaxSyserr)},
      {600s, "at the limit", "at the limit"},
      {601s, "too old", std::nullopt},
      {660s, "eleven minutes", std::nullopt},
      {-3600s, "from the future", "from the future"},
      {1s, "", std::nullopt},
  };
  for (const auto& c : cases) {
    Put(p, c.content, c.age);
    EXPECT_EQ(readTailRecent(p, kMaxSyserr, kNow, 600s), c.want) << c.age.count();
  }

  EXPECT_FALSE(readTailRecent(dir.path() / "missing.txt", kMaxSyserr, kNow, 600s));
  Put(dir.path() / "real.txt", "linked", 1s);
  std::error_code no_link;  // Windows lets only some users make links
  std::filesystem::create_symlink(dir.path() / "real.txt", dir.path() / "link.txt", no_link);
  if (!no_link) {
    EXPECT_FALSE(readTailRecent(dir.path() / "link.txt", kMaxSyserr, kNow, 600s));
  }
  ASSERT_FALSE(MakeDirs(dir.path() / "folder.txt"));
  EXPECT_FALSE(readTailRecent(dir.path() / "folder.txt", kMaxSyserr, kNow, 600s));
}

TEST(NewestRecentFile, PicksTheLatestRecentFileOfTheExtension) {
  struct Entry {
    std::string name;
    std::chrono::seconds age;
    std::string content = "x";
  };
  struct Case {
    std::string what;
    std::vector<Entry> entries;
    std::optional<std::string> want;  // the winner's name
  };
  const Case cases[] = {
      {"latest wins", {{"a.txt", 20s}, {"b.txt", 10s}, {"c.txt", 30s}}, "b.txt"},
      {"equal times: first in name order", {{"b.txt", 10s}, {"a.txt", 10s}}, "a.txt"},
      {"extension ignores case", {{"CRASH.TXT", 10s}, {"old.txt", 100s}}, "CRASH.TXT"},
      {"extension from the last dot",
       {{"x.txt.bak", 1s}, {"txt", 1s}, {"y.dmp.txt", 50s}},
       "y.dmp.txt"},
      {"other extensions", {{"a.dmp", 1s}, {"a.log", 1s}}, std::nullopt},
      {"too old", {{"a.txt", 301s}}, std::nullopt},
      {"at the limit", {{"a.txt", 300s}}, "a.txt"},
      {"from the future", {{"a.txt", 100s}, {"b.txt", -100s}}, "b.txt"},
      {"newest empty: none", {{"new.txt", 1s, ""}, {"old.txt", 100s}}, std::nullopt},
  };
  for (const auto& c : cases) {
    TempDir dir;
    for (const auto& e : c.entries) Put(dir.path() / e.name, e.content, e.age);
    auto got = newestRecentFile(dir.path(), ".txt", 100, kNow, 300s);
    EXPECT_EQ(got ? std::optional(got->name) : std::nullopt, c.want) << c.what;
  }
}

TEST(NewestRecentFile, SkipsFoldersAndLinksAndReadsTheHead) {
  TempDir dir;
  Put(dir.path() / "a.txt", pattern(300 * 1024), 100s);
  ASSERT_FALSE(MakeDirs(dir.path() / "newer.txt"));
  Put(dir.path() / "target.bin", "linked", 1s);
  std::error_code no_link;  // Windows lets only some users make links; then there is none
  std::filesystem::create_symlink(dir.path() / "target.bin", dir.path() / "link.txt", no_link);

  auto got = newestRecentFile(dir.path(), ".txt", kMaxJurnal, kNow, 300s);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->name, "a.txt");
  EXPECT_EQ(got->bytes, pattern(300 * 1024).substr(0, kMaxJurnal));

  EXPECT_FALSE(newestRecentFile(dir.path() / "missing", ".txt", kMaxJurnal, kNow, 300s));
}

// A game folder as a failed run at `now` leaves it.
struct GameFolder {
  TempDir dir;
  Path logs() const { return dir.path() / "data" / "logs"; }
  explicit GameFolder(WallClock::time_point now = kNow) {
    Put(dir.path() / ".norva" / "state.json",
        R"({"version":"20240101-120000","build_id":"","files":{}})", 1000s, now);
    Put(dir.path() / "syserr.txt", "boom \xff\xfe at 0x1", 30s, now);
    Put(logs() / "old.txt", "old log", 400s, now);
    Put(logs() / "client.txt", "new log", 20s, now);
  }
};

TEST(ConstruiesteRaportCadere, GathersTheRecentFiles) {
  GameFolder game;
  const std::string dump = pattern(40 * 1024 * 1024);
  Put(game.logs() / "crash.dmp", dump, 10s);
  Put(game.logs() / "older.dmp", "older dump", 200s);

  const crashUploadPayload p =
      construiesteRaportCadere(game.dir.path(), Error::New("nu pot porni jocul: x"), kNow);
  EXPECT_EQ(p.host, platform::HostName().value_or(""));
  EXPECT_EQ(p.launcher, "NorvaLansator/2");
  EXPECT_EQ(p.version, "20240101-120000");
  EXPECT_EQ(p.error, "nu pot porni jocul: x");
  EXPECT_EQ(p.syserr, "boom \xff\xfe at 0x1");
  EXPECT_EQ(p.crash_txt_name, "client.txt");
  EXPECT_EQ(p.crash_txt, "new log");
  EXPECT_EQ(p.dmp_name, "crash.dmp");
  EXPECT_EQ(gunzip(base64Decode(p.dmp_gz_b64)), dump.substr(0, kMaxDump));
}

TEST(ConstruiesteRaportCadere, LeavesOutWhatIsOldOrTooBig) {
  GameFolder game;
  Put(game.dir.path() / "syserr.txt", "old", 660s);
  Put(game.logs() / "client.txt", "old", 301s);
  Put(game.logs() / "noise.dmp", randomBytes(kMaxDumpComprimat + 64 * 1024), 10s);

  const crashUploadPayload p =
      construiesteRaportCadere(game.dir.path(), Error::New("failed"), kNow);
  EXPECT_EQ(p.syserr, "");
  EXPECT_EQ(p.crash_txt_name, "");
  EXPECT_EQ(p.crash_txt, "");
  EXPECT_EQ(p.dmp_name, "");  // does not compress to 2 MiB
  EXPECT_EQ(p.dmp_gz_b64, "");
}

// Each age limit applies to its own files: syserr.txt, then the logs folder.
TEST(ConstruiesteRaportCadere, TakesTheAgeLimitsFromTheOptions) {
  GameFolder game;  // syserr.txt 30 s old, client.txt 20 s
  const crashUploadPayload logs = construiesteRaportCadere(
      game.dir.path(), Error::New("x"), kNow, {.vechimeSyserr = 25s, .vechimeJurnale = 500s});
  EXPECT_EQ(logs.syserr, "");
  EXPECT_EQ(logs.crash_txt_name, "client.txt");
  const crashUploadPayload syserr = construiesteRaportCadere(
      game.dir.path(), Error::New("x"), kNow, {.vechimeSyserr = 35s, .vechimeJurnale = 15s});
  EXPECT_EQ(syserr.syserr, "boom \xff\xfe at 0x1");
  EXPECT_EQ(syserr.crash_txt_name, "");
}

TEST(TrimiteRaportCadere, PostsTheReportToTheGameFoldersServer) {
  LocalPatchServer server;
  GameFolder game(WallClock::now());
  ASSERT_FALSE(WriteFile(game.dir.path() / "patch.txt", server.base() + "//\n"));

  trimiteRaportCadere(game.dir.path(), Error::New("port 30001: address in use"), {});
  const std::vector<std::string> stored = server.stored("crash");
  ASSERT_EQ(stored.size(), 1u);
  const auto body = nlohmann::ordered_json::parse(stored[0]);
  std::vector<std::string> keys;
  for (const auto& [key, value] : body.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"host", "launcher", "version", "error", "syserr",
                                            "crash_txt_name", "crash_txt"}));
  EXPECT_EQ(body["launcher"], "NorvaLansator/2");
  EXPECT_EQ(body["version"], "20240101-120000");
  EXPECT_EQ(body["error"], "port 30001: address in use");
  EXPECT_EQ(body["syserr"], "boom \xEF\xBF\xBD\xEF\xBF\xBD at 0x1");
  EXPECT_EQ(body["crash_txt_name"], "client.txt");
  EXPECT_EQ(body["crash_txt"], "new log");
}

TEST(TrimiteRaportCadere, NothingWithoutAnErrorOrAnAddress) {
  LocalPatchServer server;
  GameFolder game(WallClock::now());
  trimiteRaportCadereURL(server.base(), game.dir.path(), Error());
  trimiteRaportCadereURL("", game.dir.path(), Error::New("x"));
  EXPECT_TRUE(server.stored("crash").empty());
}

TEST(TrimiteRaportCadere, GivesUpAtTheDeadline) {
  TestHttpServer server(
      [&server](const TestHttpServer::Request&, httplib::Response&) { server.hold(); });
  GameFolder game;
  Channel<bool> returned(1);
  std::jthread sender([&] {
    trimiteRaportCadereURL(server.url("/v2"), game.dir.path(), Error::New("x"),
                           {.termenRaportCadere = 100ms});
    returned.TrySend(true);
  });
  auto r = server.next();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->method, "POST");
  EXPECT_EQ(r->path, "/v2/crash");
  EXPECT_EQ(r->userAgent, agentul());
  EXPECT_EQ(r->contentType, "application/json");
  // Well before the client's own 120 s time-out; the server still holds its answer.
  EXPECT_TRUE(returned.Receive(WithTimeout(Background(), 5s)));
  server.release();
}

}  // namespace
}  // namespace norva::launcher
