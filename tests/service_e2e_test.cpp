// norva-service as an operator runs it: the program behind nginx with the repository's
// production configuration (TLS and plain HTTP), the real launcher against it on
// PostgreSQL, and the faults a launch day brings: bad and slow clients, a database that
// stops and starts again, and the service killed during a load.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <norva/build_settings.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/files.h"
#include "base/strings.h"
#include "base/testing/temp_dir.h"
#include "base/testing/wait.h"
#include "service/testing/test_database.h"
#include "tests/fake_client.h"
#include "tests/testing/launcher_apart.h"
#include "tests/testing/nginx.h"
#include "tests/testing/releases.h"
#include "tests/testing/subprocess.h"
#include "tools/release_key.h"

namespace norva {
namespace {

using namespace std::chrono_literals;
using norva::service::Backend;
using norva::service::TestDatabase;
using norva::testing::WaitUntil;

const Path kBin = NORVA_BIN_DIR;
const Path kSource = NORVA_SOURCE_DIR;

std::string pubHex() {
  return HexEncode(tools::ReleaseKey::Load(NORVA_DEV_KEY).value().PublicKey().value());
}

std::string report(std::string_view phase, std::string_view target) {
  return nlohmann::json({{"launcher", "NorvaLansator/2"},
                         {"local_version", ""},
                         {"target_version", target},
                         {"phase", phase},
                         {"files_to_patch", 1},
                         {"bytes_total", 100},
                         {"bytes_got", 50},
                         {"bytes_reused", 0},
                         {"speed", 2.5}})
      .dump();
}

// The norva-service program, started with `args` after --listen 127.0.0.1:0.
class ServiceProgram {
 public:
  explicit ServiceProgram(const std::vector<std::string>& args) {
    testing::Launch launch{.argv = {PathToUtf8(kBin / "norva-service"), "--listen", "127.0.0.1:0"},
                           .env = {},
                           .unset = {},
                           .cwd = {},
                           .withStderr = true};
    launch.argv.insert(launch.argv.end(), args.begin(), args.end());
    process_ = std::make_unique<testing::Subprocess>(launch);
    const std::optional<std::string> line = process_->readLine(30s);
    const std::string prefix = "norva-service: serving at http://127.0.0.1:";
    if (!line || !line->starts_with(prefix)) {
      ADD_FAILURE() << "norva-service did not start: " << line.value_or("")
                    << process_->readRest(2s);
      return;
    }
    port_ = std::stoi(line->substr(prefix.size()));
  }
  bool running() const { return port_ > 0; }
  int port() const { return port_; }
  std::string address() const { return fmt::format("127.0.0.1:{}", port_); }
  testing::Subprocess& process() { return *process_; }

 private:
  std::unique_ptr<testing::Subprocess> process_;
  int port_ = 0;
};

// Launchers posting reports from several tasks until told to stop (or a bounded count),
// each report named by a number of its own; remembers which ones got 200.
class ReportLoad {
 public:
  ReportLoad(int port, int tasks = 6, int perTask = 2000) {
    for (int t = 0; t < tasks; ++t) {
      tasks_.emplace_back([this, port, t, perTask] {
        httplib::Client c("127.0.0.1", port);
        c.set_connection_timeout(2);
        c.set_read_timeout(15);
        const httplib::Headers agent = {
            {"User-Agent", fmt::format("NorvaLansator/2 (load-{})", t)}};
        for (int i = 0; i < perTask && !stop_; ++i) {
          const std::string name = fmt::format("{}-{}", t, i);
          auto res = c.Post("/v2/report", agent, report("downloading", name), "application/json");
          std::lock_guard lock(mu_);
          if (!res) {
            ++failed_;
          } else if (res->status == 200) {
            ok_.insert(name);
          } else {
            ++statuses_[res->status];
          }
        }
      });
    }
  }
  ~ReportLoad() { Stop(); }
  void Stop() {
    stop_ = true;
    for (auto& t : tasks_) {
      if (t.joinable()) t.join();
    }
  }
  std::size_t Ok() {
    std::lock_guard lock(mu_);
    return ok_.size();
  }
  int Status(int code) {
    std::lock_guard lock(mu_);
    return statuses_[code];
  }
  std::set<std::string> Answered200() {
    std::lock_guard lock(mu_);
    return ok_;
  }

 private:
  std::atomic<bool> stop_ = false;
  std::mutex mu_;
  std::set<std::string> ok_;
  std::map<int, int> statuses_;
  int failed_ = 0;
  std::vector<std::thread> tasks_;
};

std::set<std::string> storedTargets(service::Database& db) {
  std::set<std::string> names;
  const auto rows = db.Query("SELECT target_version FROM reports");
  EXPECT_TRUE(rows) << rows.error().Message();
  for (const auto& row : rows.value_or(service::Rows{})) names.insert(row.Text(0));
  return names;
}

// Every name in `answered` is in `stored`.
::testing::AssertionResult noneLost(const std::set<std::string>& answered,
                                    const std::set<std::string>& stored) {
  std::vector<std::string> lost;
  for (const auto& name : answered) {
    if (!stored.contains(name)) lost.push_back(name);
  }
  if (lost.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << lost.size() << " of " << answered.size() << " reports answered 200 are missing, "
         << lost.front() << " first";
}

class ServiceProgramTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    database_ = TestDatabase::Make(GetParam());
    if (!database_) GTEST_SKIP() << "no PostgreSQL cluster (NORVA_TEST_POSTGRES)";
    ASSERT_FALSE(MakeDirs(store_));
  }
  std::vector<std::string> args() const {
    return {"--store",        PathToUtf8(store_), "--pub", pubHex(),         "--db",
            database_->Url(), "--rate-source",    "0",     "--rate-address", "0"};
  }

  TempDir root_;
  const Path store_ = root_.path() / "store";
  std::unique_ptr<TestDatabase> database_;
};

TEST_P(ServiceProgramTest, EveryReportAnswered200BeforeAKillIsKept) {
  ServiceProgram service(args());
  ASSERT_TRUE(service.running());
  ReportLoad load(service.port());
  ASSERT_TRUE(WaitUntil([&] { return load.Ok() >= 300; }));
  service.process().kill(SIGKILL);
  ASSERT_TRUE(service.process().wait(10s));
  load.Stop();
  auto db = database_->Open();
  ASSERT_TRUE(db);
  EXPECT_TRUE(noneLost(load.Answered200(), storedTargets(*db)));
}

TEST_P(ServiceProgramTest, TheSubcommandsSetTheNewsAndTheNoticeTheStatusCarries) {
  const Path news = root_.path() / "news.json";
  ASSERT_FALSE(
      WriteFile(news, R"([{"date": "2024-05-01", "title": "Season 2", "text": "<i>x</i>"}])"));
  const std::string bin = PathToUtf8(kBin / "norva-service");
  const std::string url = database_->Url();
  for (std::vector<std::string> argv :
       {std::vector<std::string>{bin, "news", "--db", url, "set", PathToUtf8(news)},
        {bin, "notice", "--db", url, "set", "Servers restart at 04:00"}}) {
    const testing::Ran ran =
        testing::Run({.argv = argv, .env = {}, .unset = {}, .cwd = {}, .withStderr = true});
    EXPECT_EQ(ran.status, 0) << ran.out;
  }
  const testing::Ran bad =
      testing::Run({.argv = {bin, "news", "--db", url, "set", PathToUtf8(store_)},
                    .env = {},
                    .unset = {},
                    .cwd = {},
                    .withStderr = true});
  EXPECT_EQ(bad.status, 1) << bad.out;

  ServiceProgram service(args());
  ASSERT_TRUE(service.running());
  httplib::Client c("127.0.0.1", service.port());
  auto res = c.Get("/v2/status");
  ASSERT_TRUE(res && res->status == 200);
  const auto doc = nlohmann::json::parse(res->body);
  EXPECT_EQ(doc["news"],
            nlohmann::json::parse(
                R"([{"date": "2024-05-01", "title": "Season 2", "text": "<i>x</i>"}])"));
  EXPECT_EQ(doc["notice"], "Servers restart at 04:00");
}

INSTANTIATE_TEST_SUITE_P(Backends, ServiceProgramTest,
                         ::testing::Values(Backend::kSqlite, Backend::kPostgres),
                         service::BackendName);

// A PostgreSQL cluster of the test's own, which it may stop and start.
class OwnCluster {
 public:
  explicit OwnCluster(const Path& dir) : dir_(dir) {
    const testing::Ran ran = run("start");
    if (ran.status != 0) {
      ADD_FAILURE() << ran.out;
      return;
    }
    url_ = std::string(TrimSpace(ran.out));
  }
  ~OwnCluster() {
    if (!url_.empty()) (void)run("stop");
  }
  const std::string& url() const { return url_; }
  testing::Ran run(const std::string& verb) {
    return testing::Run(
        {.argv = {PathToUtf8(kSource / "scripts/postgres-cluster"), verb, PathToUtf8(dir_)},
         .env = {},
         .unset = {},
         .cwd = {},
         .withStderr = false},
        60s);
  }

 private:
  Path dir_;
  std::string url_;
};

TEST(ServiceFaults, ADatabaseThatStopsAndStartsLosesNoAnsweredReportAndTheStatusGoesOn) {
  if (!Stat("/usr/lib/postgresql/15/bin/initdb")) GTEST_SKIP() << "no postgresql-15";
  TempDir root;
  OwnCluster cluster(root.path() / "pg");
  ASSERT_FALSE(cluster.url().empty());
  ASSERT_FALSE(MakeDirs(root.path() / "store"));
  ServiceProgram service({"--store", PathToUtf8(root.path() / "store"), "--pub", pubHex(), "--db",
                          cluster.url(), "--rate-source", "0", "--rate-address", "0"});
  ASSERT_TRUE(service.running());
  httplib::Client status("127.0.0.1", service.port());
  status.set_read_timeout(10);

  ReportLoad load(service.port(), 4, 100000);
  ASSERT_TRUE(WaitUntil([&] { return load.Ok() >= 200; }));
  ASSERT_EQ(cluster.run("stop").status, 0);
  ASSERT_TRUE(WaitUntil([&] { return load.Status(503) >= 20; }));
  auto res = status.Get("/v2/status");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200) << "the last good document";
  const std::size_t beforeRestart = load.Ok();
  ASSERT_EQ(cluster.run("restart").status, 0);
  EXPECT_TRUE(WaitUntil([&] { return load.Ok() >= beforeRestart + 200; }))
      << "the service reconnects by itself";
  load.Stop();

  auto db = service::Database::Open(cluster.url());
  ASSERT_TRUE(db);
  EXPECT_TRUE(noneLost(load.Answered200(), storedTargets(**db)));
}

TEST(ServiceFaults, StartsWithTheDatabaseDownAndAnswersTheStatusMeanwhile) {
  if (!Stat("/usr/lib/postgresql/15/bin/initdb")) GTEST_SKIP() << "no postgresql-15";
  TempDir root;
  OwnCluster cluster(root.path() / "pg");
  ASSERT_FALSE(cluster.url().empty());
  ASSERT_EQ(cluster.run("stop").status, 0);
  ASSERT_FALSE(MakeDirs(root.path() / "store"));
  ServiceProgram service(
      {"--store", PathToUtf8(root.path() / "store"), "--pub", pubHex(), "--db", cluster.url()});
  ASSERT_TRUE(service.running());
  httplib::Client c("127.0.0.1", service.port());
  auto res = c.Get("/v2/status");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(nlohmann::json::parse(res->body)["downloading"], 0);
  res = c.Post("/v2/report", report("downloading", "x"), "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 503);
  ASSERT_EQ(cluster.run("restart").status, 0);
  EXPECT_TRUE(WaitUntil([&] {
    auto r = c.Post("/v2/report", report("downloading", "x"), "application/json");
    return r && r->status == 200;
  }));
}
}  // namespace
}  // namespace norva
