/*
 * Runs a real service on a loopback port, sends it HTTP requests and then reads the database
 * directly, so that an answer and its stored effect are checked separately. The fixture only
 * prepares options; a test changes them first and then calls start(), which launches the service
 * and connects a client to the port it got. The suite runs on both SQLite and Postgres, while
 * ClientAddress is tested alone, with no server.
 */
#include "service/service.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "base/strings.h"
#include "base/testing/wait.h"
#include "depot/testing/release_key.h"
#include "service/content.h"
#include "service/testing/test_database.h"

namespace norva::service {
namespace {

using namespace std::chrono_literals;

using Json = nlohmann::ordered_json;
using norva::testing::WaitUntil;

constexpr std::string_view kAgent = "NorvaLansator/2 (pc-1)";

// A report as the launcher's reporter writes it, with `changes` merged over it.
std::string report(std::string_view phase, const Json& changes = Json::object()) {
  Json r = {{"launcher", "NorvaLansator/2"},
            {"local_version", "202401010000001"},
            {"target_version", "202401020000001"},
            {"phase", phase},
            {"files_to_patch", 3},
            {"bytes_total", 1000},
            {"bytes_got", 10},
            {"bytes_reused", 500},
            {"speed", 1.25}};
  // update replaces top-level keys and adds new ones but removes none, so a null change leaves the
  // key in place holding null instead of leaving it out.
  r.update(changes);
  return r.dump();
}

std::string crash(const Json& changes = Json::object()) {
  Json c = {{"host", "pc-1"},
            {"launcher", "NorvaLansator/2"},
            {"version", "202401010000001"},
            {"error", "nu pot porni jocul: exit status 3"}};
  c.update(changes);
  return c.dump();
}

// A listening socket on a free loopback port that accepts nothing itself (the kernel
// completes connects to it).
class Listener {
 public:
  Listener() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // sin_port is still zero here, so the kernel picks a free port; getsockname below reads back
    // which one.
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd_, 16);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~Listener() { close(); }
  // A test can call this early to make the port refuse connections; fd_ becomes -1 so that the
  // destructor does not close the same descriptor again.
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

class ServiceTest : public BackendTest {
 protected:
  void SetUp() override {
    BackendTest::SetUp();
    // A skip or fatal failure in the base SetUp returns only from that function, so it has to be
    // checked here before test_ is used.
    if (IsSkipped() || HasFatalFailure()) return;
    options_.listen = "127.0.0.1:0";
    options_.store = test_->Dir() / "store";
    ASSERT_FALSE(MakeDirs(options_.store));
    options_.pub = key_.publicKey();
    // No caching, so each status() reflects what a test has just written; the cache test sets a
    // period of its own.
    options_.status.cacheFor = 0s;
  }

  // Start takes the options by value, so a change to options_ after this call does not reach the
  // running service. Calling it again replaces both the service and the client, since the port is
  // new.
  void start() {
    auto s = Service::Start(options_, db_);
    ASSERT_TRUE(s) << s.error().Message();
    service_ = std::move(*s);
    client_ = std::make_unique<httplib::Client>("127.0.0.1", service_->Port());
  }

  httplib::Result post(std::string_view path, const std::string& body,
                       std::string_view agent = kAgent, httplib::Headers headers = {}) {
    headers.emplace("User-Agent", std::string(agent));
    return client_->Post(std::string(options_.base) + "/" + std::string(path), headers, body,
                         "application/json");
  }

  // A request without an answer is recorded as a failure and yields a null document, so the empty
  // result is not dereferenced.
  Json status() {
    auto res = client_->Get(options_.base + "/status");
    EXPECT_TRUE(res && res->status == 200);
    return res ? Json::parse(res->body) : Json();
  }

  std::int64_t count(std::string_view table) {
    return db_->Query("SELECT COUNT(*) FROM " + std::string(table))->front().Int(0);
  }

  depot::testing::TestReleaseKey key_;
  ServiceOptions options_;
  std::unique_ptr<Service> service_;
  std::unique_ptr<httplib::Client> client_;
};

TEST_P(ServiceTest, KeepsEveryReportTheLauncherSendsWithWhereAndWhenItCame) {
  start();
  struct Case {
    std::string body;
    std::string phase;
    std::optional<std::string> error;
    std::int64_t verifyFailed;
  };
  const std::vector<Case> cases = {
      {report("verifying"), "verifying", std::nullopt, 0},
      {report("error", {{"error", "fetch manifest: 404"}}), "error", "fetch manifest: 404", 0},
      {report("done", {{"verify_failed", {"a.bin", "data/b.bin"}}}), "done", std::nullopt, 2},
      {report("downloading", {{"speed", 7}}), "downloading", std::nullopt, 0},
      {report("preload", {{"upcoming", "202402010000001"}}), "preload", std::nullopt, 0},
  };
  // Taken before the first post, so each received_ms must lie between this and the time of the
  // check.
  const std::int64_t before = NowMs();
  for (const Case& c : cases) {
    auto res = post("report", c.body);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200) << res->body;
  }
  auto rows = db_->Query(
      "SELECT phase, error, verify_failed_count, body, address, user_agent, received_ms, speed,"
      " bytes_reused FROM reports ORDER BY id");
  ASSERT_TRUE(rows) << rows.error().Message();
  ASSERT_EQ(rows->size(), cases.size());
  // The posts were sent one at a time and the rows are ordered by id, so row i belongs to case i.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Row& r = (*rows)[i];
    EXPECT_EQ(r.Text(0), cases[i].phase);
    EXPECT_EQ(r.IsNull(1) ? std::nullopt : std::optional(r.Text(1)), cases[i].error);
    EXPECT_EQ(r.Int(2), cases[i].verifyFailed);
    EXPECT_EQ(r.Text(3), cases[i].body) << "the body is kept whole, unknown keys too";
    EXPECT_EQ(r.Text(4), "127.0.0.1");
    EXPECT_EQ(r.Text(5), kAgent);
    EXPECT_GE(r.Int(6), before);
    EXPECT_LE(r.Int(6), NowMs());
  }
  // Row 3 sent its speed as the JSON integer 7: a whole number is accepted there and reads back as
  // a real.
  EXPECT_EQ((*rows)[3].Real(7), 7.0);
  EXPECT_EQ((*rows)[0].Int(8), 500);
}

TEST_P(ServiceTest, RefusesBodiesOfAnotherShapeAndStoresNothing) {
  start();
  // Among the cases, 1.5 is no count of files, 18446744073709551615 is 2^64 - 1 and does not fit a
  // signed 64-bit integer, and substr(1) drops the opening brace. The \xff body is written by hand
  // because dump() throws on text that is not UTF-8. The last one is a well-formed report sent to
  // the crash path.
  const std::vector<std::pair<std::string_view, std::string>> cases = {
      {"report", "not json"},
      {"report", "[1, 2]"},
      {"report", ""},
      {"report", R"({"launcher": "NorvaLansator/2"})"},
      {"report", report("done", {{"files_to_patch", 1.5}})},
      {"report", report("done", {{"bytes_got", "10"}})},
      {"report", report("done", {{"bytes_total", 18446744073709551615u}})},
      {"report", report("done", {{"speed", "fast"}})},
      {"report", report("done", {{"error", 3}})},
      {"report", report("done", {{"verify_failed", "a.bin"}})},
      {"report", report("done", {{"verify_failed", {"a.bin", 2}}})},
      {"report", report("done", {{"phase", nullptr}})},
      {"report", report("done").substr(1)},
      {"report", "{\"launcher\": \"\xff\"}"},
      {"crash", "{}"},
      {"crash", crash({{"error", nullptr}})},
      {"crash", crash({{"syserr", 1}})},
      {"crash", crash({{"dmp_gz_b64", "not base64!"}})},
      {"crash", report("done")},
  };
  for (const auto& [path, body] : cases) {
    auto res = post(path, body);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400) << path << " " << body;
  }
  EXPECT_EQ(count("reports"), 0);
  EXPECT_EQ(count("crashes"), 0);
}

TEST_P(ServiceTest, TakesTheLargestBodiesTheLauncherSendsAndRefusesLargerOnes) {
  start();
  // A fresh install of a 20,000-file release: every file failed verification.
  Json missing = Json::array();
  // Each name is 49 bytes; escaping its two quotes and backslash, the enclosing quotes and a comma
  // make that 55, so the list takes about 1.1 MB of the 8 MiB allowed.
  for (int i = 0; i < 20000; ++i) {
    missing.push_back(fmt::format("data/maps/region-{:05}/tiles/{:05}-\"x\"\\detail.bin", i, i));
  }
  auto res = post("report", report("done", {{"verify_failed", missing}}));
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200) << res->body;
  EXPECT_EQ(db_->Query("SELECT verify_failed_count FROM reports")->front().Int(0), 20000);

  // A crash report at the launcher's limits: 64 KiB of error log and 256 KiB of log text
  // made only of control characters (each escaped to six bytes), and a 2 MiB dump.
  const std::string dump(2 << 20, '\x1f');
  const std::string body = crash({{"syserr", std::string(64 << 10, '\x01')},
                                  {"crash_txt_name", "crash.txt"},
                                  {"crash_txt", std::string(256 << 10, '\x02')},
                                  {"dmp_name", "a.dmp"},
                                  {"dmp_gz_b64", Base64Encode(dump)}});
  // Guards the test's own premise: the two texts escape to 384 KiB and 1536 KiB and the dump's
  // base64 is about 2731 KiB, some 4.5 MiB in all, still under the 8 MiB limit.
  ASSERT_GT(body.size(), 4u << 20);
  res = post("crash", body);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200) << res->body;
  auto rows = db_->Query("SELECT dump, length(crash_txt), dmp_name FROM crashes");
  ASSERT_TRUE(rows && rows->size() == 1);
  EXPECT_EQ(std::get<Blob>(rows->front().values[0]).bytes, dump);
  EXPECT_EQ(rows->front().Int(1), 256 << 10);

  // Both limits default to 8 MiB, so one byte over the crash limit is too much for either path.
  // Spaces alone are not JSON, so 413 instead of 400 shows that the size is judged first.
  for (std::string_view path : {"report", "crash"}) {
    res = post(path, std::string(options_.intake.maxCrashBody + 1, ' '));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 413) << path;
  }
  EXPECT_EQ(count("reports"), 1);
  EXPECT_EQ(count("crashes"), 1);
}

TEST_P(ServiceTest, KeepsACrashReportsFieldsAndTheKeysItDoesNotKnow) {
  start();
  // The length 15 is given because a string built from the literal alone would end at the NUL.
  auto res = post("crash", crash({{"syserr", std::string("line\0with a NUL", 15)},
                                  {"dmp_name", "x.dmp"},
                                  {"dmp_gz_b64", Base64Encode("\x1f\x8b gz")},
                                  {"build", 7}}));
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  auto rows = db_->Query(
      "SELECT host, version, error, syserr, crash_txt, dump, extra, user_agent FROM crashes");
  ASSERT_TRUE(rows && rows->size() == 1) << (rows ? "" : rows.error().Message());
  const Row& r = rows->front();
  EXPECT_EQ(r.Text(0), "pc-1");
  EXPECT_EQ(r.Text(2), "nu pot porni jocul: exit status 3");
  // Postgres text cannot hold a NUL, so U+FFFD, the bytes EF BF BD, is expected in its place on
  // both backends.
  EXPECT_EQ(r.Text(3), "line\xEF\xBF\xBDwith a NUL");
  EXPECT_TRUE(r.IsNull(4)) << "a key the launcher left out stays out";
  EXPECT_EQ(std::get<Blob>(r.values[5]).bytes, "\x1f\x8b gz");
  EXPECT_EQ(Json::parse(r.Text(6)), Json({{"build", 7}}));
  EXPECT_EQ(r.Text(7), kAgent);
}

TEST_P(ServiceTest, ASourceOverItsRateIsRefusedAndNothingOfItIsStored) {
  // Refills so slowly that only the bursts count, however slow the machine.
  options_.intake.rates.perSource = {0.001, 3};
  options_.intake.rates.perAddress = {0.001, 5};
  start();
  std::vector<int> statuses;
  for (std::string_view agent : {"NorvaLansator/2 (a)", "NorvaLansator/2 (b)"}) {
    for (int i = 0; i < 4; ++i)
      statuses.push_back(post("report", report("verifying"), agent)->status);
  }
  // Agent a spends its burst of 3 and is refused once; b then gets 2 before the address reaches
  // its 5. The refused fourth report must not be charged to the address, or b would get only one
  // through.
  EXPECT_EQ(statuses, (std::vector<int>{200, 200, 200, 429, 200, 200, 429, 429}));
  EXPECT_EQ(count("reports"), 5);
  // A new agent has its own burst unspent, so only the address limit can refuse it; crashes draw
  // on the same allowance as reports.
  EXPECT_EQ(post("crash", crash(), "NorvaLansator/2 (c)")->status, 429) << "the address is spent";
  EXPECT_EQ(count("crashes"), 0);
}

TEST_P(ServiceTest, TakesTheForwardedAddressOnlyFromATrustedProxy) {
  const httplib::Headers forwarded = {{"X-Forwarded-For", "10.1.2.3, 203.0.113.9"}};
  options_.trustedProxies = {"127.0.0.2"};
  start();
  ASSERT_EQ(post("report", report("done"), kAgent, forwarded)->status, 200);
  // The trusted list is fixed at Start, so changing it takes a new service on the same database,
  // where the first row remains.
  service_.reset();
  options_.trustedProxies = {"127.0.0.1"};
  start();
  ASSERT_EQ(post("report", report("done"), kAgent, forwarded)->status, 200);
  auto rows = db_->Query("SELECT address FROM reports ORDER BY id");
  ASSERT_TRUE(rows && rows->size() == 2);
  EXPECT_EQ((*rows)[0].Text(0), "127.0.0.1") << "an untrusted peer cannot name another address";
  EXPECT_EQ((*rows)[1].Text(0), "203.0.113.9") << "the entry the proxy itself added";
}

TEST_P(ServiceTest, ComputesTheStatusFromTheStoreTheGameServerAndTheReports) {
  depot::Latest latest;
  latest.Format = 2;
  latest.Version = "202401020000001";
  latest.BuildID = "b-7";
  latest.Manifest = "manifests/202401020000001.json.gz";
  ASSERT_FALSE(WriteFile(options_.store / "latest.json", key_.pointer(latest)));
  // The game counts as online only while both ports accept connections, so closing one of them
  // later is enough to change the answer.
  Listener game1, game2;
  options_.game = {"127.0.0.1", {game1.port(), game2.port()}};
  options_.status.probeEvery = 10ms;
  ASSERT_FALSE(WriteNews(*db_, {{"2024-01-02", "Patch", "<b>new</b> maps"}, {"d", "t", "x"}}));
  ASSERT_FALSE(WriteNotice(*db_, "Maintenance at 10:00"));
  // Launchers by address and User-Agent: their last report within the window counts.
  const std::int64_t now = NowMs();
  const std::vector<std::tuple<std::string, std::string, std::string, std::int64_t>> seen = {
      {"10.0.0.1", "A", "downloading", now - 5000},  // downloading
      {"10.0.0.1", "B", "downloading", now - 9000},  // downloading, another launcher there
      {"10.0.0.2", "A", "downloading", now - 8000},  // downloaded since
      {"10.0.0.2", "A", "done", now - 1000},
      {"10.0.0.3", "A", "downloading", now - 120000},  // silent for too long
      {"10.0.0.4", "A", "verifying", now - 2000},
  };
  // Written straight to the table because the service stamps received_ms itself, so a report sent
  // over HTTP could not be dated in the past.
  for (const auto& [address, agent, phase, at] : seen) {
    ASSERT_FALSE(db_->Execute(
        "INSERT INTO reports (received_ms, address, user_agent, launcher, local_version,"
        " target_version, phase, files_to_patch, bytes_total, bytes_got, bytes_reused, speed,"
        " verify_failed_count, body) VALUES ($1, $2, $3, '', '', '', $4, 0, 0, 0, 0, 0, 0, '{}')",
        {at, address, agent, phase}));
  }
  start();
  ASSERT_TRUE(WaitUntil([&] { return status()["game"]["online"] == true; }));
  const Json s = status();
  EXPECT_EQ(s["version"], "202401020000001");
  EXPECT_EQ(s["build_id"], "b-7");
  // ordered_json compares keys in sequence, so date, title and text must come in this order;
  // markup in a text passes through unchanged.
  EXPECT_EQ(s["news"],
            Json::parse(R"([{"date":"2024-01-02","title":"Patch","text":"<b>new</b> maps"},
                                      {"date":"d","title":"t","text":"x"}])"));
  EXPECT_EQ(s["notice"], "Maintenance at 10:00");
  EXPECT_EQ(s["downloading"], 2);

  // One port that stops answering takes the game offline.
  game2.close();
  EXPECT_TRUE(WaitUntil([&] { return status()["game"]["online"] == false; }));
  // A pointer that the release key did not sign names no release; the last proved one stays.
  depot::testing::TestReleaseKey other;
  latest.Version = "202499990000001";
  ASSERT_FALSE(WriteFile(options_.store / "latest.json", other.pointer(latest)));
  // With cacheFor at zero this document is computed after the file changed, so the old version is
  // the release the service kept and not a cached answer.
  EXPECT_EQ(status()["version"], "202401020000001");
}

TEST_P(ServiceTest, ServesTheStatusFromItsCacheWithinThePeriod) {
  options_.status.cacheFor = 1h;
  start();
  // This request fills the cache; without it the next one would compute a fresh document and show
  // the new notice.
  EXPECT_EQ(status()["notice"], "");
  ASSERT_FALSE(WriteNotice(*db_, "changed"));
  EXPECT_EQ(status()["notice"], "") << "the cached document";
}

TEST_P(ServiceTest, InstancesSharingADatabaseAnswerAlike) {
  start();
  // It gets a Database object of its own instead of db_, so what it knows of the first instance's
  // reports has to come through the stored data.
  auto other = Service::Start(options_, test_->Open());
  ASSERT_TRUE(other) << other.error().Message();
  httplib::Client second("127.0.0.1", (*other)->Port());
  ASSERT_EQ(post("report", report("downloading"))->status, 200);
  ASSERT_FALSE(WriteNotice(*db_, "one notice for all"));
  auto res = second.Get(options_.base + "/status");
  ASSERT_TRUE(res && res->status == 200);
  const Json s = Json::parse(res->body);
  EXPECT_EQ(s["downloading"], 1) << "a report the other instance took";
  EXPECT_EQ(s["notice"], "one notice for all");
  EXPECT_EQ(status(), s);
}

TEST_P(ServiceTest, TheDashboardIsOffWithoutAToken) {
  start();
  // adminToken is unset by default, and then the pages and the API alike answer 404 instead of
  // asking for a token.
  for (std::string_view path : {"/admin/", "/admin", "/admin/api/summary"}) {
    auto res = client_->Get(options_.base + std::string(path));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404) << path;
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, ServiceTest,
                         ::testing::Values(Backend::kSqlite, Backend::kPostgres), BackendName);

TEST(ClientAddress, TrustsTheLastForwardedEntryOfAKnownProxyOnly) {
  const std::vector<std::string> proxies = {"127.0.0.1", "::1"};
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"127.0.0.1", "", "127.0.0.1"},
      {"127.0.0.1", "198.51.100.7", "198.51.100.7"},
      {"::1", "1.1.1.1,  198.51.100.7 ", "198.51.100.7"},
      {"127.0.0.1", " , ", "127.0.0.1"},
      {"203.0.113.1", "198.51.100.7", "203.0.113.1"},
  };
  for (const auto& [peer, header, want] : cases) {
    EXPECT_EQ(ClientAddress(peer, header, proxies), want) << peer << " " << header;
  }
}

}  // namespace
}  // namespace norva::service
