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
#include "service/content.h"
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

// Both paths are fixed when the tests are built. The programs under test come from the first; the
// nginx configuration and the cluster script are read from the second, so the tests need the
// source tree at run time.
const Path kBin = NORVA_BIN_DIR;
const Path kSource = NORVA_SOURCE_DIR;

// The development key, whose releases the test build of the launcher trusts; a build made as
// for players has none, and its tests publish nothing the launcher reads, so any key serves.
std::string pubHex() {
  // Worked out once per process. When the development key cannot be loaded, Generate makes a new
  // pair, and every caller must still get the same public half.
  static const std::string pub = [] {
    auto key = tools::ReleaseKey::Load(NORVA_DEV_KEY);
    if (!key) key = tools::ReleaseKey::Generate();
    return HexEncode(key.value().PublicKey().value());
  }();
  return pub;
}

// A body of the shape the service accepts. Only the phase and the target vary, and the load tests
// use target_version as the report's name, which storedTargets reads back from the database.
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
  // Port 0 lets the system choose a free port, and the program's first line of output tells which.
  // If that line does not come within 30 s or reads otherwise, the failure is recorded with the
  // program's output and port_ stays 0, so each test asserts running() before it goes on.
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
    // stoi stops at the first character that is not a digit, so text after the port does no harm:
    // a line ending in ":43127" gives 43127.
    port_ = std::stoi(line->substr(prefix.size()));
  }
  // Tells that the start succeeded, not that the process is alive now: it stays true after a kill.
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
  // Each task has its own client and its own agent. Names are task-number, so the 17th report of
  // task 3 is "3-16" and no two reports of one load share a name. The defaults allow 6 x 2000 =
  // 12000 reports.
  ReportLoad(int port, int tasks = 6, int perTask = 2000) {
    for (int t = 0; t < tasks; ++t) {
      tasks_.emplace_back([this, port, t, perTask] {
        httplib::Client c("127.0.0.1", port);
        c.set_connection_timeout(2);
        c.set_read_timeout(15);
        const httplib::Headers agent = {
            {"User-Agent", fmt::format("NorvaLansator/2 (load-{})", t)}};
        // The flag is read between posts only. A post under way is finished and its answer
        // recorded, so Stop can take as long as the client's time limits allow.
        for (int i = 0; i < perTask && !stop_; ++i) {
          const std::string name = fmt::format("{}-{}", t, i);
          auto res = c.Post("/v2/report", agent, report("downloading", name), "application/json");
          // Taken after the answer is in, so the requests of the tasks overlap and only the
          // bookkeeping waits.
          std::lock_guard lock(mu_);
          // Without an answer nobody knows whether the report was stored, so its name stays out of
          // ok_ and the test claims nothing about it.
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
  // Joins also when a failed ASSERT leaves the test early. Destroying a std::thread that is still
  // joinable would end the whole test program.
  ~ReportLoad() { Stop(); }
  // May be called again, as the destructor does after a test's own call: a joined thread is no
  // longer joinable. Once it returns, the counts and names no longer change.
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
  // Indexing the map adds a zero entry for a code not seen yet, so this writes to statuses_ and
  // needs the lock even to look.
  int Status(int code) {
    std::lock_guard lock(mu_);
    return statuses_[code];
  }
  // A copy, so the caller can go through it without holding the lock.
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

// A failed query is recorded as a test failure and gives an empty set, so noneLost then lists
// every answered report as missing.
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
  // The comparison goes one way. A stored report that was not answered 200 is no error, since the
  // service can die or lose its database between storing a report and answering it.
  std::vector<std::string> lost;
  for (const auto& name : answered) {
    if (!stored.contains(name)) lost.push_back(name);
  }
  if (lost.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << lost.size() << " of " << answered.size() << " reports answered 200 are missing, "
         << lost.front() << " first";
}

// The program on each database backend in turn. The base class provides the database as test_;
// this class adds an empty store folder and the command line that joins the two.
class ServiceProgramTest : public service::BackendTest {
 protected:
  void SetUp() override {
    BackendTest::SetUp();
    // A skip in the base SetUp returns only from that function, so it has to be asked for here
    // before the setup goes on.
    if (IsSkipped()) return;
    ASSERT_FALSE(MakeDirs(store_));
  }
  // Both rate limits are given as 0 because the load sends thousands of reports from one address
  // and counts on their being answered 200.
  std::vector<std::string> args() const {
    return {"--store",    PathToUtf8(store_), "--pub", pubHex(),         "--db",
            test_->Url(), "--rate-source",    "0",     "--rate-address", "0"};
  }

  // Must stay above store_, whose initialiser uses it: members are initialised in the order of
  // their declaration.
  TempDir root_;
  const Path store_ = root_.path() / "store";
};

TEST_P(ServiceProgramTest, EveryReportAnswered200BeforeAKillIsKept) {
  ServiceProgram service(args());
  ASSERT_TRUE(service.running());
  ReportLoad load(service.port());
  // Of the 12000 reports the load may send, 300 answers are enough to show it is in full swing, so
  // the kill falls among requests under way.
  ASSERT_TRUE(WaitUntil([&] { return load.Ok() >= 300; }));
  // SIGKILL cannot be caught, so the service gets no chance to write out anything it still holds
  // in memory. A report answered 200 must already be in the database.
  service.process().kill(SIGKILL);
  ASSERT_TRUE(service.process().wait(10s));
  // The list of answered names is complete only when the tasks have ended, so this comes before
  // the comparison.
  load.Stop();
  auto db = test_->Open();
  ASSERT_TRUE(db);
  EXPECT_TRUE(noneLost(load.Answered200(), storedTargets(*db)));
}

TEST_P(ServiceProgramTest, TheSubcommandsSetTheNewsAndTheNoticeTheStatusCarries) {
  const Path news = root_.path() / "news.json";
  ASSERT_FALSE(
      WriteFile(news, R"([{"date": "2024-05-01", "title": "Season 2", "text": "<i>x</i>"}])"));
  const std::string bin = PathToUtf8(kBin / "norva-service");
  const std::string url = test_->Url();
  // Both subcommands run to their end before the service starts, each as a process of its own, so
  // the values can reach the service only through the database.
  for (std::vector<std::string> argv :
       {std::vector<std::string>{bin, "news", "--db", url, "set", PathToUtf8(news)},
        {bin, "notice", "--db", url, "set", "Servers restart at 04:00"}}) {
    const testing::Ran ran =
        testing::Run({.argv = argv, .env = {}, .unset = {}, .cwd = {}, .withStderr = true});
    EXPECT_EQ(ran.status, 0) << ran.out;
  }
  // A folder where the news file should be must give status 1. The status checked further down
  // also shows that this failed call left the earlier news in place.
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
  // Compared as parsed JSON, so spacing and the order of keys do not count. The markup in the text
  // must come back as it was given.
  EXPECT_EQ(doc["news"],
            nlohmann::json::parse(
                R"([{"date": "2024-05-01", "title": "Season 2", "text": "<i>x</i>"}])"));
  EXPECT_EQ(doc["notice"], "Servers restart at 04:00");
}

INSTANTIATE_TEST_SUITE_P(Backends, ServiceProgramTest,
                         ::testing::Values(Backend::kSqlite, Backend::kPostgres),
                         service::BackendName);

TEST(ServiceProgramFlags, RefusesWhatItCannotServeWithTheReason) {
  TempDir root;
  const std::string store = PathToUtf8(root.path());
  const std::string token = PathToUtf8(root.path() / "token");
  ASSERT_FALSE(WriteFile(root.path() / "token", "short\n"));
  const std::string pub = pubHex();
  // Each case pairs the arguments with a piece of text the output must contain. That way a case
  // cannot pass by failing for some other reason, such as the token case ending on a missing
  // store.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{}, "usage:"},
      {{"--store", store}, "usage:"},
      {{"--store", store, "--pub", "abcd"}, "--pub"},
      {{"--store", PathToUtf8(root.path() / "none"), "--pub", pub}, "not a folder"},
      {{"--store", store, "--pub", pub, "--db", "mysql://u:secret@h/db"}, "sqlite:PATH"},
      {{"--store", store, "--pub", pub, "--keep", "1w"}, "keep"},
      {{"--store", store, "--pub", pub, "--game", "host"}, "game server"},
      {{"--store", store, "--pub", pub, "--rate-source", "fast"}, "rate limit"},
      {{"--store", store, "--pub", pub, "--admin-token-file", token}, "at least 16"},
      {{"--store", store, "--pub", pub, "--listen", "127.0.0.1"}, "listen"},
      {{"--store", store, "--pub", pub, "--base", "v2"}, "--base"},
  };
  for (const auto& [args, reason] : cases) {
    // The store, a temporary folder, is also the working folder, so a file the program made by a
    // relative path would not land in the source tree.
    testing::Launch launch{.argv = {PathToUtf8(kBin / "norva-service")},
                           .env = {},
                           .unset = {},
                           .cwd = store,
                           .withStderr = true};
    launch.argv.insert(launch.argv.end(), args.begin(), args.end());
    // Arguments accepted by mistake would leave the program serving without end, hence the time
    // limit.
    const testing::Ran ran = testing::Run(launch, 20s);
    EXPECT_NE(ran.status, 0) << ran.out;
    EXPECT_NE(ran.out.find(reason), std::string::npos) << ran.out;
    // The word is the password in the mysql address above: a refusal must name the accepted form
    // without printing the credentials it was given.
    EXPECT_EQ(ran.out.find("secret"), std::string::npos) << ran.out;
  }
}

// A PostgreSQL cluster of the test's own, which it may stop and start.
class OwnCluster {
 public:
  // The script's "start" prints the cluster's address, which becomes url_. After a failed start
  // url_ stays empty; tests check that, and the destructor then stops nothing.
  explicit OwnCluster(const Path& dir) : dir_(dir) {
    // The server's user (nobody, when the test runs as root) must reach the folder.
    std::filesystem::permissions(dir.parent_path(), std::filesystem::perms::others_exec,
                                 std::filesystem::perm_options::add);
    const testing::Ran ran = run("start");
    if (ran.status != 0) {
      ADD_FAILURE() << ran.out;
      return;
    }
    url_ = std::string(TrimSpace(ran.out));
  }
  // The result is dropped because a test may have left the cluster stopped already, and a
  // destructor has nobody to hand an error to.
  ~OwnCluster() {
    if (!url_.empty()) (void)run("stop");
  }
  const std::string& url() const { return url_; }
  // Takes the script's verbs: start, stop and restart. Stderr is left out of the result, since the
  // output of "start" is taken whole as the database address.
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
  // Declared after root and before the service, so at the end the service goes first, then the
  // cluster is stopped, and only then does its folder go.
  OwnCluster cluster(root.path() / "pg");
  ASSERT_FALSE(cluster.url().empty());
  ASSERT_FALSE(MakeDirs(root.path() / "store"));
  ServiceProgram service({"--store", PathToUtf8(root.path() / "store"), "--pub", pubHex(), "--db",
                          cluster.url(), "--rate-source", "0", "--rate-address", "0"});
  ASSERT_TRUE(service.running());
  httplib::Client status("127.0.0.1", service.port());
  status.set_read_timeout(10);
  // Expects a 200 at each call, so every poll through it also checks that the status is being
  // answered. A document without a notice, or no answer at all, reads as an empty string.
  const auto notice = [&] {
    auto res = status.Get("/v2/status");
    EXPECT_TRUE(res && res->status == 200);
    return res ? nlohmann::json::parse(res->body).value("notice", "") : "";
  };
  {
    // Written straight to the database while the service runs. The block ends this connection
    // before the cluster is stopped.
    auto db = service::Database::Open(cluster.url());
    ASSERT_TRUE(db);
    ASSERT_FALSE(service::WriteNotice(**db, "before the outage"));
  }
  // The running service need not show a change at once, so the test polls. It also makes sure that
  // the service holds this document before the outage begins.
  ASSERT_TRUE(WaitUntil([&] { return notice() == "before the outage"; }));

  // Up to 100000 reports a task, so the load does not run dry during the outage and the restart;
  // Stop ends it long before that.
  ReportLoad load(service.port(), 4, 100000);
  ASSERT_TRUE(WaitUntil([&] { return load.Ok() >= 200; }));
  ASSERT_EQ(cluster.run("stop").status, 0);
  // Twenty answers of 503 show that the service itself is up and refuses reports it cannot store,
  // instead of dropping connections or answering 200.
  ASSERT_TRUE(WaitUntil([&] { return load.Status(503) >= 20; }));
  EXPECT_EQ(notice(), "before the outage") << "the last good document";
  // Taken while the database is down, so the 200 further answers awaited below have to come from
  // after the restart. With 350 here, the wait ends at 550.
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
  // The address stays valid while the cluster is down, so the service can be started with a
  // database that exists but does not answer.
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
  // A well-formed report cannot be stored now, so it must get 503 and not a 200 that promises it
  // was kept.
  res = c.Post("/v2/report", report("downloading", "x"), "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 503);
  res = c.Post("/v2/report", "{}", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 400) << "a body of another shape is refused whatever the database";
  ASSERT_EQ(cluster.run("restart").status, 0);
  // Posts a new report at each try until one is stored; the service has to find the database again
  // without being restarted.
  EXPECT_TRUE(WaitUntil([&] {
    auto r = c.Post("/v2/report", report("downloading", "x"), "application/json");
    return r && r->status == 200;
  }));
}

// A raw connection to 127.0.0.1:port, for requests no HTTP client would send.
class RawConnection {
 public:
  // If no socket can be had, fd_ is -1 and connect fails too, so connected() covers both cases.
  explicit RawConnection(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    timeval limit{10, 0};  // no read below waits longer
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~RawConnection() { ::close(fd_); }
  bool connected() const { return connected_; }
  // MSG_NOSIGNAL makes a write to a connection the server has closed return an error; without it
  // SIGPIPE would end the test program. A partly sent buffer counts as a failure too.
  bool send(std::string_view bytes) {
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
  }
  // What the server sent until it closed the connection (or the read limit passed).
  std::string readAll() {
    std::string out;
    char buf[4096];
    // recv gives 0 when the server has closed and -1 on an error or after the read limit. Either
    // ends the loop, and what came before is still returned.
    for (ssize_t n; (n = ::recv(fd_, buf, sizeof buf, 0)) > 0;)
      out.append(buf, static_cast<std::size_t>(n));
    return out;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

// The service behind nginx with the production configuration: plain HTTP and TLS with a
// throwaway certificate. The header time limit is shortened from its 10 s for the test.
class ServiceBehindNginx : public ::testing::Test {
 protected:
  // Called by each test instead of SetUp, because the backend and extraArgs_ differ and must be
  // set first. The service starts before nginx, whose configuration needs the port the service was
  // given.
  void start(Backend backend) {
    if (!Stat(testing::kNginxProgram)) GTEST_SKIP() << "nginx is not installed";
    database_ = TestDatabase::Make(backend);
    if (!database_) GTEST_SKIP() << "no PostgreSQL cluster (NORVA_TEST_POSTGRES)";
    ASSERT_FALSE(MakeDirs(store_));
    const Path cert = root_.path() / "cert.pem";
    const Path key = root_.path() / "key.pem";
    const testing::Ran made = testing::Run(
        {.argv = {"/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                  "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1",
                  "-keyout", PathToUtf8(key), "-out", PathToUtf8(cert)},
         .env = {},
         .unset = {},
         .cwd = {},
         .withStderr = true});
    ASSERT_EQ(made.status, 0) << made.out;
    cert_ = PathToUtf8(cert);

    ASSERT_FALSE(MakeDirs(store_ / "chunks"));
    std::vector<std::string> args = {"--store", PathToUtf8(store_), "--pub",         pubHex(),
                                     "--db",    database_->Url(),   "--trust-proxy", "127.0.0.1"};
    args.insert(args.end(), extraArgs_.begin(), extraArgs_.end());
    service_ = std::make_unique<ServiceProgram>(args);
    ASSERT_TRUE(service_->running());

    const std::string conf = ReadFile(kSource / "service/nginx/norva.conf").value();
    const Path shortened = root_.path() / "norva.conf";
    // The searched text must match the configuration letter for letter. If the setting there
    // changes, change it here too, or the slow client's test no longer gets the short limit it
    // relies on.
    ASSERT_FALSE(WriteFile(shortened, testing::ReplaceAll(conf, "client_header_timeout 10s",
                                                          "client_header_timeout 1s")));
    nginx_ = std::make_unique<testing::TestNginx>(
        shortened, root_.path() / "nginx",
        std::map<std::string, std::string>{{"ADDRESS", "127.0.0.1"},
                                           {"STORE", PathToUtf8(store_)},
                                           {"SERVICE", service_->address()},
                                           {"CONF", PathToUtf8(kSource / "service/nginx")},
                                           {"CERT", PathToUtf8(cert)},
                                           {"KEY", PathToUtf8(key)}},
        std::vector<std::string>{"HTTP_PORT", "HTTPS_PORT"});
    ASSERT_TRUE(nginx_->running()) << nginx_->Log("error.log");
    // A connection of the test's own beside the service's, to see what was really stored and not
    // only what was answered.
    db_ = database_->Open();
    ASSERT_TRUE(db_);
  }

  // COUNT gives one row even for an empty table, so front() has a row to read.
  std::int64_t reports() { return db_->Query("SELECT COUNT(*) FROM reports")->front().Int(0); }

  TempDir root_;
  const Path store_ = root_.path() / "store";
  // A test that needs other flags assigns this before start(); the assignment replaces the whole
  // list, both limits included.
  std::vector<std::string> extraArgs_ = {"--rate-source", "0", "--rate-address", "0"};
  // Destroyed from the bottom up: the test's connection, nginx, the service, the database and,
  // last of these, the folder they work in.
  std::unique_ptr<TestDatabase> database_;
  std::unique_ptr<ServiceProgram> service_;
  std::unique_ptr<testing::TestNginx> nginx_;
  std::shared_ptr<service::Database> db_;
  std::string cert_;
};

TEST_F(ServiceBehindNginx, AnswersOverTlsWithTheOperatorsCertificateAndNamesThePlayer) {
  ASSERT_NO_FATAL_FAILURE(start(Backend::kSqlite));
  ASSERT_FALSE(WriteFile(store_ / "latest.json", "{}"));
  httplib::SSLClient tls("127.0.0.1", nginx_->port("HTTPS_PORT"));
  tls.set_ca_cert_path(cert_.c_str());
  tls.enable_server_certificate_verification(true);
  auto res = tls.Get("/v2/status");
  ASSERT_TRUE(res) << httplib::to_string(res.error());
  EXPECT_EQ(res->status, 200);
  EXPECT_TRUE(nlohmann::json::parse(res->body).contains("downloading"));
  res = tls.Get("/v2/latest.json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, "{}") << "the store is served as files";
  // A client cannot name another address: nginx replaces what it sent.
  res = tls.Post("/v2/report",
                 {{"User-Agent", "NorvaLansator/2 (tls)"}, {"X-Forwarded-For", "198.51.100.1"}},
                 report("downloading", "t"), "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200) << res->body;
  auto rows = db_->Query("SELECT address, user_agent FROM reports");
  ASSERT_TRUE(rows && rows->size() == 1);
  EXPECT_EQ(rows->front().Text(0), "127.0.0.1");
  EXPECT_EQ(rows->front().Text(1), "NorvaLansator/2 (tls)");

  // Without the operator's certificate among its roots a client refuses the server.
  httplib::SSLClient stranger("127.0.0.1", nginx_->port("HTTPS_PORT"));
  stranger.set_ca_cert_path((root_.path() / "missing.pem").c_str());
  stranger.enable_server_certificate_verification(true);
  EXPECT_FALSE(stranger.Get("/v2/status"));
}

TEST_F(ServiceBehindNginx, MalformedOversizedSlowAndFloodingClientsGetNothingStored) {
  // Refills so slowly that only the burst counts, however slow the machine.
  extraArgs_ = {"--rate-source", "0.01/10"};
  ASSERT_NO_FATAL_FAILURE(start(Backend::kSqlite));
  const int port = nginx_->port("HTTP_PORT");
  httplib::Client http("127.0.0.1", port);

  RawConnection garbage(port);
  ASSERT_TRUE(garbage.connected());
  ASSERT_TRUE(garbage.send("NOT HTTP AT ALL\r\n\r\n"));
  // The spaces pick out the code in a status line such as "HTTP/1.1 400 Bad Request", not digits
  // elsewhere in the answer.
  EXPECT_NE(garbage.readAll().find(" 400 "), std::string::npos);

  // 9 << 20 is 9437184 bytes, that is 9 MiB.
  auto res = http.Post("/v2/report", std::string(9 << 20, '{'), "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 413);

  // Headers trickled a byte at a time: the connection is cut at the header time limit, and
  // other launchers are answered meanwhile.
  RawConnection slow(port);
  ASSERT_TRUE(slow.connected());
  // No blank line ends these headers, so the request stays incomplete however many bytes follow.
  ASSERT_TRUE(slow.send("POST /v2/report HTTP/1.1\r\nHost: x\r\nUser-Agent: N"));
  std::thread trickle([&] {
    // Lasts 50 x 100 ms = 5 s at most, well past the shortened limit of 1 s, and ends sooner once
    // a send fails because the connection was cut.
    for (int i = 0; i < 50 && slow.send("x"); ++i) std::this_thread::sleep_for(100ms);
  });
  res = http.Post("/v2/report", {{"User-Agent", "NorvaLansator/2 (quick)"}}, report("done", "q"),
                  "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  // Reads while the other thread still writes, which a socket allows, and returns when the
  // connection is closed.
  const std::string cut = slow.readAll();
  trickle.join();
  EXPECT_EQ(cut.find(" 200 "), std::string::npos) << cut;

  // One launcher flooding: its burst is stored, the rest refused and not stored.
  int accepted = 0;
  int refused = 0;
  for (int i = 0; i < 40; ++i) {
    res = http.Post("/v2/report", {{"User-Agent", "NorvaLansator/2 (flood)"}},
                    report("downloading", "f"), "application/json");
    ASSERT_TRUE(res);
    (res->status == 200 ? accepted : refused) += 1;
    if (res->status != 200) {
      EXPECT_EQ(res->status, 429);
    }
  }
  // A lower bound only, since a little may be refilled during the loop. The exact check is the
  // next one, against the database.
  EXPECT_GE(accepted, 10);
  EXPECT_GT(refused, 0);
  // The 1 is the quick launcher's report. With 10 of the 40 accepted the table holds 11 rows; the
  // garbage, the oversized body and the trickled request must have added none.
  EXPECT_EQ(reports(), 1 + accepted);
}

TEST_F(ServiceBehindNginx, TheLauncherInstallsReportsAndSendsItsCrashThroughNginxOnPostgres) {
  if (!build::kTestHooks) GTEST_SKIP() << "needs a test build (-DNORVA_TEST_HOOKS=ON)";
  ASSERT_NO_FATAL_FAILURE(start(Backend::kPostgres));
  testing::LauncherApart apart;
  ASSERT_TRUE(apart.Make(root_.path()));
  ASSERT_TRUE(testing::MakeSourceAndGame(root_.path(), 1'500'000, 1));
  const Path src = root_.path() / "src";
  const Path game = root_.path() / "game";
  std::filesystem::copy_file(testing::FakeClientProgram(), src / "Norva-Main.exe");
  ASSERT_TRUE(testing::PublishFolder(src, store_, "20260101-000001", NORVA_DEV_KEY));
  ASSERT_FALSE(WriteFile(game / "patch.txt", nginx_->BaseURL("HTTP_PORT") + "/v2\n"));
  // The game waits for the test's word, then fails: the launcher's run ends with an error.
  testing::ConfigureFakeClient(game, apart.ClientConfig() + "asteapta=go\nexit=3\n");

  ASSERT_TRUE(testing::PlaceProgram(kBin / "norva", game / "norva"));
  std::map<std::string, std::string> env = {{"NORVA_UI", "simplu"}};
  apart.AddTo(env);
  // Without the two display variables the launcher cannot open a window on the desktop of whoever
  // runs the tests.
  testing::Subprocess launcher({.argv = {PathToUtf8(game / "norva")},
                                .env = std::move(env),
                                .unset = {"DISPLAY", "WAYLAND_DISPLAY"},
                                .cwd = PathToUtf8(root_.path()),
                                .withStderr = true});
  // Once the client has logged its start the install is over, and it now waits for the file "go",
  // which keeps the launcher running for the checks below.
  ASSERT_TRUE(testing::WaitLogged(game, "start", 1));

  // While the launcher still runs: the install's reports, its status polls through nginx.
  const auto phases = [&] {
    std::set<std::string> seen;
    // A failed query counts as no rows.
    for (const auto& r : db_->Query("SELECT phase FROM reports").value_or(service::Rows{})) {
      seen.insert(r.Text(0));
    }
    return seen;
  };
  // The engine's own "done" snapshot, then the final report with the new version installed.
  const auto finalReport = [&] {
    return db_->Query(
        "SELECT target_version, address, user_agent, verify_failed_count FROM reports"
        " WHERE phase = 'done' AND local_version = $1",
        {std::string("20260101-000001")});
  };
  EXPECT_TRUE(WaitUntil([&] { return !finalReport().value_or(service::Rows{}).empty(); }))
      << "phases seen: " << phases().size();
  EXPECT_TRUE(phases().contains("verifying"));
  auto done = finalReport();
  ASSERT_TRUE(done && !done->empty());
  EXPECT_EQ(done->front().Text(0), "20260101-000001");
  EXPECT_EQ(done->front().Text(1), "127.0.0.1");
  EXPECT_GT(done->front().Int(3), 0) << "a fresh install: every file failed verification";
  EXPECT_TRUE(done->front().Text(2).starts_with("NorvaLansator/2 (")) << done->front().Text(2);
  // Must come before the test's own request for the status below, which would leave the same line
  // in the log and hide a launcher that never polled.
  EXPECT_TRUE(WaitUntil([&] {
    return nginx_->Log("access.log").find("\"GET /v2/status HTTP/1.1\" 200") != std::string::npos;
  }));
  httplib::Client http("127.0.0.1", nginx_->port("HTTP_PORT"));
  auto status = http.Get("/v2/status");
  ASSERT_TRUE(status && status->status == 200);
  EXPECT_EQ(nlohmann::json::parse(status->body)["version"], "20260101-000001")
      << "the computed status names the release the store's signed pointer names";

  // The empty file lets the client go on and exit with 3. The launcher is then waited for, so that
  // its crash report has been sent before the table is read.
  ASSERT_FALSE(WriteFile(game / "go", ""));
  ASSERT_TRUE(launcher.wait(60s));
  auto crash = db_->Query("SELECT error, version, launcher FROM crashes");
  ASSERT_TRUE(crash && crash->size() == 1) << launcher.readRest(1s);
  // The client's exit code has to appear in the error text.
  EXPECT_NE(crash->front().Text(0).find("3"), std::string::npos) << crash->front().Text(0);
  EXPECT_EQ(crash->front().Text(1), "20260101-000001");
  EXPECT_EQ(crash->front().Text(2), "NorvaLansator/2");
}

}  // namespace
}  // namespace norva
