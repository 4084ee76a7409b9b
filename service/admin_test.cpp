/*
 * Runs the dashboard's routes on a loopback server over a real database, once per backend, and
 * checks what a client sees: statuses, headers, cookies and JSON. The tests put rows straight into
 * the tables, start the server and then send requests with or without the token. Period figures
 * may come from the service's cache, so rows have to be in place before the first request for a
 * period. The token tests at the end call their functions directly and need neither server nor
 * database.
 */
#include "service/admin.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include "base/testing/temp_dir.h"
#include "net/gzip.h"
#include "net/testing/http_server.h"
#include "service/admin_auth.h"
#include "service/schema.h"
#include "service/testing/test_database.h"

namespace norva::service {
namespace {

using nlohmann::json;

// Holds no character that a form body would have to escape, so the sign-in test can append it as
// it is.
constexpr const char* kToken = "a-test-token-of-some-length";
// In milliseconds, like received_ms; the API gives its times in seconds.
constexpr std::int64_t kHour = 3600000;

// Whole hours since 1970. The division drops the part of an hour: 7260000 ms, two hours and one
// minute, gives 2.
std::int64_t currentHour() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
             .count() /
         kHour;
}

// Designated initialisers have to follow this order of the fields. The target version has a
// default, so all the preloads in these tests fall under one target.
struct ReportFields {
  std::string address;
  std::string userAgent;
  std::string phase;
  std::string localVersion;
  std::string targetVersion = "20270101-000002";
  double speed = 0;
  std::int64_t bytesGot = 0;
  std::int64_t bytesReused = 0;
  std::optional<std::string> error = std::nullopt;
};

// A service's database of the test's own with its schema, on either backend, and the
// dashboard's routes on a loopback server over it.
class Dashboard : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    test_ = TestDatabase::Make(GetParam());
    // Skipping returns from SetUp and the test's body is not run, so db_ is not used while it is
    // null.
    if (!test_) GTEST_SKIP() << "no PostgreSQL cluster (NORVA_TEST_POSTGRES)";
    db_ = test_->Open();
    ASSERT_TRUE(db_);
  }

  // Called by each test and not by SetUp, because one of them needs the routes without a token.
  // The routes are added before the server starts.
  void serve(std::optional<std::string> token = kToken) {
    RegisterAdmin(server_.http, {"/v2", db_, std::move(token)});
    server_.start();
  }

  // Inserts the row directly, so that a test can choose the time of receipt. The values go both
  // into the columns, which can be counted, and into the JSON body, which the report's detail
  // shows. Gives the new row's id, or 0 after a failed insert.
  std::int64_t addReport(std::int64_t receivedMs, const ReportFields& r) {
    json body = {{"launcher", "NorvaLansator/2"},
                 {"local_version", r.localVersion},
                 {"target_version", r.targetVersion},
                 {"phase", r.phase},
                 {"files_to_patch", 0},
                 {"bytes_total", 0},
                 {"bytes_got", r.bytesGot},
                 {"bytes_reused", r.bytesReused},
                 {"speed", r.speed}};
    if (r.error) body["error"] = *r.error;
    // Must follow $1 to $11 of the statement below. The launcher and the zeros are constants
    // there, so the position of a column in its list is not its parameter's number.
    const Params params = {receivedMs,      r.address,
                           r.userAgent,     r.localVersion,
                           r.targetVersion, r.phase,
                           r.bytesGot,      r.bytesReused,
                           r.speed,         r.error ? Value(*r.error) : Value(nullptr),
                           body.dump()};
    auto rows = db_->Query(
        "INSERT INTO reports (received_ms, address, user_agent, launcher, local_version, "
        "target_version, phase, files_to_patch, bytes_total, bytes_got, bytes_reused, speed, "
        "error, verify_failed_count, body) VALUES ($1, $2, $3, 'NorvaLansator/2', $4, $5, $6, 0, "
        "0, $7, $8, $9, $10, 0, $11) RETURNING id",
        params);
    EXPECT_TRUE(rows) << rows.error().Message();
    return rows ? rows->front().Int(0) : 0;
  }

  // `dump` has to be gzip data already, because the download route decompresses it. Without one,
  // both the dump and its name are null.
  std::int64_t addCrash(std::int64_t receivedMs, const std::string& version,
                        const std::string& error, std::optional<std::string> dump = {}) {
    auto rows = db_->Query(
        "INSERT INTO crashes (received_ms, address, user_agent, host, launcher, version, error, "
        "syserr, crash_txt_name, crash_txt, dmp_name, dump, extra) VALUES ($1, '127.0.0.9', "
        "'NorvaLansator/2 (pc)', 'pc', 'NorvaLansator/2', $2, $3, 'sys log', 'client.txt', "
        "'log text', $4, $5, '{}') RETURNING id",
        {receivedMs, version, error, dump ? Value("game.dmp") : Value(nullptr),
         dump ? Value(Blob{*dump}) : Value(nullptr)});
    EXPECT_TRUE(rows) << rows.error().Message();
    return rows ? rows->front().Int(0) : 0;
  }

  // A new client for each call, so no connection is carried from one request to the next. The
  // timeouts, in seconds, turn a server that hangs into a failed test.
  httplib::Client client() {
    httplib::Client c("127.0.0.1", server_.port());
    c.set_connection_timeout(5);
    c.set_read_timeout(10);
    return c;
  }

  static httplib::Headers bearer(const std::string& token = kToken) {
    return {{"Authorization", "Bearer " + token}};
  }

  // Uses EXPECT because ASSERT needs a function that returns nothing. Parsing without exceptions
  // gives a discarded value for a body that is not JSON, and the caller's own expectations then
  // fail.
  json getJSON(const std::string& path) {
    auto res = client().Get(path, bearer());
    EXPECT_TRUE(res);
    if (!res) return {};
    EXPECT_EQ(res->status, 200) << path << ": " << res->body;
    return json::parse(res->body, nullptr, false);
  }

  // The order of these members matters: they are destroyed from the last to the first, so the
  // server stops before the database handle goes, and the test's database goes last.
  std::unique_ptr<TestDatabase> test_;
  std::shared_ptr<Database> db_;
  net::testing::TestHttpServer server_;
};

TEST_P(Dashboard, AnswersOnlyTheAdminToken) {
  serve();
  // The wrong tokens are near misses: one differs only in the case of its last letter, another is
  // the beginning of the right one. The cookie case carries the token itself, which is not the
  // session's value. Report 1 gives 404 because the table is empty.
  const struct {
    const char* path;
    httplib::Headers headers;
    int status;
  } cases[] = {
      {"/v2/admin/api/summary", {}, 401},
      {"/v2/admin/api/summary", bearer("a-test-token-of-some-lengtH"), 401},
      {"/v2/admin/api/summary", bearer("a-test-token"), 401},
      {"/v2/admin/api/summary", {{"Cookie", "norva_admin=" + std::string(kToken)}}, 401},
      {"/v2/admin/api/summary", bearer(), 200},
      {"/v2/admin/api/report/1", bearer(), 404},
      {"/v2/admin/api/summary?hours=0", bearer(), 400},
      {"/v2/admin/api/summary?hours=100000", bearer(), 400},
      {"/v2/admin/index.html", {}, 401},
      {"/v2/admin/vendor/uPlot.iife.min.js", {}, 401},
      {"/v2/admin/vendor/uPlot.iife.min.js", bearer(), 200},
      {"/v2/admin/dashboard.css", {}, 200},
      {"/v2/admin/nothing-here", bearer(), 404},
  };
  for (const auto& c : cases) {
    auto res = client().Get(c.path, c.headers);
    ASSERT_TRUE(res) << c.path;
    EXPECT_EQ(res->status, c.status) << c.path;
    // Refusals and errors must carry the header too, not only the successes.
    EXPECT_EQ(res->get_header_value("Cache-Control"), "no-store") << c.path;
  }
  // Without the token the page is the sign-in form.
  auto page = client().Get("/v2/admin/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 401);
  EXPECT_NE(page->body.find("name=\"token\""), std::string::npos);
  EXPECT_NE(page->get_header_value("Content-Security-Policy").find("script-src 'self'"),
            std::string::npos);
}

TEST_P(Dashboard, IsOffWithoutAToken) {
  serve(std::nullopt);
  // The token sent is the one that opens the dashboard in the other tests; here nothing compares
  // it.
  for (const char* path : {"/v2/admin/", "/v2/admin/api/summary", "/v2/admin/login"}) {
    auto res = client().Get(path, bearer());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404) << path;
  }
}

TEST_P(Dashboard, SigningInSetsASessionThatChangesNeedTheirHeaderFor) {
  serve();
  auto wrong =
      client().Post("/v2/admin/login", "token=not-the-token", "application/x-www-form-urlencoded");
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->status, 401);
  // A failed attempt must leave the browser without a session.
  EXPECT_FALSE(wrong->has_header("Set-Cookie"));

  auto login = client().Post("/v2/admin/login", std::string("token=") + kToken,
                             "application/x-www-form-urlencoded");
  ASSERT_TRUE(login);
  EXPECT_EQ(login->status, 303);
  const std::string setCookie = login->get_header_value("Set-Cookie");
  EXPECT_NE(setCookie.find("HttpOnly"), std::string::npos);
  EXPECT_NE(setCookie.find("SameSite=Strict"), std::string::npos);
  EXPECT_EQ(setCookie.find(kToken), std::string::npos) << "the cookie carries the token";
  // This request came over plain HTTP with no proxy header, where a Secure cookie would be lost.
  EXPECT_EQ(setCookie.find("Secure"), std::string::npos);
  auto overTls = client().Post("/v2/admin/login", {{"X-Forwarded-Proto", "https"}},
                               std::string("token=") + kToken, "application/x-www-form-urlencoded");
  ASSERT_TRUE(overTls);
  EXPECT_NE(overTls->get_header_value("Set-Cookie").find("; Secure"), std::string::npos);
  // What a browser would send back: name and value up to the first semicolon, without the
  // attributes.
  const std::string cookie = setCookie.substr(0, setCookie.find(';'));

  auto page = client().Get("/v2/admin/", {{"Cookie", cookie}});
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("uPlot.iife.min.js"), std::string::npos);

  const std::string edit = R"({"notice":"Maintenance at 18:00","news":[]})";
  // The same cookie and body as in the accepted request below, so the missing header alone
  // explains the refusal.
  auto forged =
      client().Put("/v2/admin/api/status", {{"Cookie", cookie}}, edit, "application/json");
  ASSERT_TRUE(forged);
  EXPECT_EQ(forged->status, 401) << "a change without the page's header";
  auto saved = client().Put("/v2/admin/api/status", {{"Cookie", cookie}, {"X-Norva-Admin", "1"}},
                            edit, "application/json");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->status, 200) << saved->body;
  // Read back with the Bearer token, which shows that the edit was stored and is not tied to the
  // session.
  EXPECT_EQ(getJSON("/v2/admin/api/status")["notice"], "Maintenance at 18:00");

  // A POST with the cookie but without the page's header: signing out has to work all the same.
  auto out = client().Post("/v2/admin/logout", {{"Cookie", cookie}}, "", "text/plain");
  ASSERT_TRUE(out);
  EXPECT_EQ(out->status, 303);
  EXPECT_NE(out->get_header_value("Set-Cookie").find("Max-Age=0"), std::string::npos);
}

TEST_P(Dashboard, EditsTheNewsAndTheNoticeAndRefusesMalformedEdits) {
  serve();
  // The JSON library goes by shape: a list made only of pairs that start with a string becomes an
  // object, other lists become arrays. So three pairs make one news item, and the two items make
  // the array. Markup, quotes and an empty text are there to come back unchanged.
  const json edit = {{"notice", "<b>not markup</b>"},
                     {"news",
                      {{{"date", "3 Jan"}, {"title", "Patch"}, {"text", "Fixed \"quotes\""}},
                       {{"date", "1 Jan"}, {"title", "Hello"}, {"text", ""}}}}};
  auto saved = client().Put("/v2/admin/api/status", bearer(), edit.dump(), "application/json");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->status, 200);
  EXPECT_EQ(getJSON("/v2/admin/api/status"), edit);

  // In order: no JSON, not an object, a notice of the wrong type, no news, and an item without its
  // text. The last one passes the check of the outer shape and is refused by ParseNews.
  for (const char* body : {"", "[]", R"({"notice":1,"news":[]})", R"({"notice":"x"})",
                           R"({"notice":"x","news":[{"date":"d","title":"t"}]})"}) {
    auto res = client().Put("/v2/admin/api/status", bearer(), body, "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400) << body;
  }
  EXPECT_EQ(getJSON("/v2/admin/api/status"), edit) << "a refused edit changed what was saved";
}

TEST_P(Dashboard, SummaryCountsLaunchersOutcomesSpeedsAndPreloads) {
  // Read once for all the rows. If the clock enters the next hour before the request, the 48-hour
  // period moves by one and still holds both hours used here.
  const std::int64_t h = currentHour();
  // One second into the hour, so that the few milliseconds added below stay within it.
  const std::int64_t earlier = (h - 2) * kHour + 1000;
  const std::int64_t later = (h - 1) * kHour + 1000;
  // A launcher is an address together with a user agent. The 48 hours hold three addresses and
  // three agents but four pairs: .2 with a, .3 with b, .3 with cafe and .4 with a.
  const std::string a = "NorvaLansator/2 (ana)";
  const std::string b = "NorvaLansator/2 (bob)";
  const std::string cafe = "NorvaLansator/2 (cafe-7)";
  // Has no speed, and must not pull down the median of 1, 2 and 4 that is expected below.
  addReport(earlier,
            {.address = "127.0.0.2", .userAgent = a, .phase = "verifying", .localVersion = ""});
  addReport(earlier + 1, {.address = "127.0.0.2",
                          .userAgent = a,
                          .phase = "downloading",
                          .localVersion = "",
                          .speed = 2.0});
  addReport(earlier + 2, {.address = "127.0.0.2",
                          .userAgent = a,
                          .phase = "downloading",
                          .localVersion = "",
                          .speed = 4.0});
  // The engine's last snapshot, then the final report: one update.
  for (const char* installed : {"", "v1"}) {
    // Both rows have the same time, launcher and byte counts, and only the installed version
    // differs. They count as one finished update: done is 1 and bytesGot 100, not 200.
    addReport(earlier + 3, {.address = "127.0.0.2",
                            .userAgent = a,
                            .phase = "done",
                            .localVersion = installed,
                            .bytesGot = 100,
                            .bytesReused = 50});
  }
  addReport(earlier + 4, {.address = "127.0.0.3",
                          .userAgent = b,
                          .phase = "downloading",
                          .localVersion = "v0",
                          .speed = 1.0});
  addReport(later, {.address = "127.0.0.3",
                    .userAgent = b,
                    .phase = "error",
                    .localVersion = "v0",
                    .error = "disk full"});
  addReport(later + 1, {.address = "127.0.0.3",
                        .userAgent = cafe,
                        .phase = "offline",
                        .localVersion = "v1",
                        .error = "connection refused"});
  addReport(later + 2, {.address = "127.0.0.4",
                        .userAgent = a,
                        .phase = "preload",
                        .localVersion = "v1",
                        .bytesGot = 300});
  // The bytes of a preload are a running total: after 300 and 700 the expected sum is 700, not
  // 1000, and the two reports are one preload.
  addReport(later + 3, {.address = "127.0.0.4",
                        .userAgent = a,
                        .phase = "preload",
                        .localVersion = "v1",
                        .bytesGot = 700});
  // A hundred hours back. If it were counted, there would be 11 reports, five launchers and a
  // third version.
  addReport((h - 100) * kHour, {.address = "127.0.0.5",
                                .userAgent = a,
                                .phase = "done",
                                .localVersion = "v9",
                                .bytesGot = 5});  // before the period
  serve();

  const json s = getJSON("/v2/admin/api/summary?hours=48");
  ASSERT_EQ(s["hours"].size(), 48u);
  // Finds an hour's place in the arrays by its start in seconds, and so does not depend on where
  // the period ends. A miss is recorded as a failure and gives 0, which keeps the lookups that
  // follow in range.
  const auto at = [&](std::int64_t hour) {
    for (std::size_t i = 0; i < s["hours"].size(); ++i) {
      if (s["hours"][i] == hour * 3600) return i;
    }
    ADD_FAILURE() << "hour " << hour << " is not in the period";
    return std::size_t{0};
  };
  const std::size_t e = at(h - 2);
  const std::size_t l = at(h - 1);
  // In the earlier hour .2 with a and .3 with b reported. In the later one it was .3 with b, .3
  // with cafe and .4 with a.
  EXPECT_EQ(s["launchers"][e], 2);
  EXPECT_EQ(s["launchers"][l], 3);
  EXPECT_EQ(s["totals"]["launchers"], 4);
  EXPECT_EQ(s["totals"]["reports"], 10);
  // By the installed version of each launcher's last report.
  ASSERT_EQ(s["versions"].size(), 2u);
  // The launcher at .2 counts as v1 although its two last reports share one millisecond: such a
  // tie goes to the row inserted later. With cafe and the launcher at .4 that makes three.
  EXPECT_EQ(s["versions"][0]["version"], "v1");
  EXPECT_EQ(s["versions"][0]["launchers"], 3);
  EXPECT_EQ(s["versions"][1]["version"], "v0");
  EXPECT_EQ(s["versions"][1]["launchers"], 1);
  EXPECT_EQ(s["outcomes"]["done"][e], 1);
  EXPECT_EQ(s["outcomes"]["error"][l], 1);
  EXPECT_EQ(s["outcomes"]["offline"][l], 1);
  EXPECT_EQ(s["totals"]["done"], 1);
  // Speeds 1, 2, 4: the median is the 2nd, the 90th percentile the 3rd.
  EXPECT_EQ(s["speedMedian"][e], 2.0);
  EXPECT_EQ(s["speedP90"][e], 4.0);
  // An hour without speeds gives null and not 0, which would read as a measured standstill.
  EXPECT_TRUE(s["speedMedian"][l].is_null());
  EXPECT_EQ(s["bytesGot"][e], 100);
  EXPECT_EQ(s["bytesReused"][e], 50);
  EXPECT_EQ(s["preload"][l], 1);
  EXPECT_EQ(s["totals"]["preload"], 1);
  EXPECT_EQ(s["totals"]["preloadGot"], 700);
  ASSERT_EQ(s["preloadTargets"].size(), 1u);
  EXPECT_EQ(s["preloadTargets"][0]["version"], "20270101-000002");
}

TEST_P(Dashboard, GroupsErrorsAndCrashesBySignatureAndOpensEachOne) {
  const std::int64_t h = currentHour();
  const std::int64_t t = (h - 1) * kHour;
  // Markup in a launcher's text has to come through the API unchanged; the JSON carries it as
  // plain data.
  const std::string hostile = "<img src=x onerror=alert(1)>";
  addReport(t, {.address = "127.0.0.2",
                .userAgent = "ua",
                .phase = "error",
                .localVersion = "v1",
                .error = R"(open "C:\\a\\x.pak": denied 5)"});
  // Another drive, file and number than in the first error, yet both give the same signature,
  // since the quoted path becomes <path> and the number <n>.
  addReport(t + 5000, {.address = "127.0.0.3",
                       .userAgent = "ua",
                       .phase = "error",
                       .localVersion = "v2",
                       .error = R"(open "D:\\b\\y.pak": denied 7)"});
  const std::int64_t odd = addReport(t + 9000, {.address = "127.0.0.4",
                                                .userAgent = "ua",
                                                .phase = "error",
                                                .localVersion = "v2",
                                                .error = hostile});
  // The table holds the compressed form; the download has to give back the text inside.
  auto gz = net::Gzip("MDMP dump bytes", 6);
  ASSERT_TRUE(gz);
  addCrash(t, "v1", "nu pot porni jocul: exit status 3");
  // Differs from the crash before it only in the exit status, so the two form one group, and this
  // later one is expected as its sample.
  const std::int64_t crash = addCrash(t + 2000, "v1", "nu pot porni jocul: exit status 1", *gz);
  addCrash(t + 3000, "v2", "the tunnel is another's");
  serve();

  const json p = getJSON("/v2/admin/api/problems?hours=24");
  ASSERT_EQ(p["errors"].size(), 2u);
  EXPECT_EQ(p["errors"][0]["signature"], R"(open "<path>": denied <n>)");
  EXPECT_EQ(p["errors"][0]["count"], 2);
  EXPECT_EQ(p["errors"][0]["first"], t / 1000);
  // The second error came 5000 ms after the first, which is 5 in the API's seconds.
  EXPECT_EQ(p["errors"][0]["last"], t / 1000 + 5);
  EXPECT_EQ(p["errors"][0]["versions"], json({"v2", "v1"}));
  EXPECT_EQ(p["errors"][1]["signature"], "<img src=x onerror=alert(<n>)>");
  // The sample is a row's id, which the page can then open through the report route, as is done
  // below.
  EXPECT_EQ(p["errors"][1]["sample"], odd);
  ASSERT_EQ(p["crashes"].size(), 2u);
  EXPECT_EQ(p["crashes"][0]["count"], 2);
  EXPECT_EQ(p["crashes"][0]["sample"], crash);

  const json report = getJSON("/v2/admin/api/report/" + std::to_string(odd));
  EXPECT_EQ(report["body"]["error"], hostile);
  EXPECT_EQ(report["address"], "127.0.0.4");
  const json detail = getJSON("/v2/admin/api/crash/" + std::to_string(crash));
  EXPECT_EQ(detail["syserr"], "sys log");
  EXPECT_EQ(detail["crashTxt"], "log text");
  EXPECT_EQ(detail["hasDump"], true);

  auto dump = client().Get("/v2/admin/api/crash/" + std::to_string(crash) + "/dump", bearer());
  ASSERT_TRUE(dump);
  EXPECT_EQ(dump->status, 200);
  EXPECT_EQ(dump->body, "MDMP dump bytes");
  EXPECT_NE(dump->get_header_value("Content-Disposition").find("attachment"), std::string::npos);
  // The crash inserted just before the one with the dump. It exists but has no dump, and that
  // gives 404 too. Relies on ids that rise by one.
  auto none = client().Get("/v2/admin/api/crash/" + std::to_string(crash - 1) + "/dump", bearer());
  ASSERT_TRUE(none);
  EXPECT_EQ(none->status, 404);
}

// Each test of the fixture runs once on SQLite and once on PostgreSQL; the second is skipped where
// no cluster is set up.
INSTANTIATE_TEST_SUITE_P(Backends, Dashboard,
                         ::testing::Values(Backend::kSqlite, Backend::kPostgres), BackendName);

TEST(AdminToken, IsReadFromItsFileAndRefusedWhenWeak) {
  TempDir dir;
  // "0123456789abcdef" alone is 16 characters, just enough, so the cases with a space and a
  // control character are refused for those characters and not for their length. The accepted
  // token has white space around it that must not become part of it.
  const struct {
    const char* content;
    bool accepted;
  } cases[] = {
      {"  0123456789abcdef-token\n", true},
      {"short\n", false},
      {"", false},
      {"0123456789abcdef with space", false},
      {"0123456789abcdef\x01", false},
  };
  for (const auto& c : cases) {
    const Path file = dir.path() / "token";
    // WriteFile gives an Error, which is false on success.
    ASSERT_FALSE(WriteFile(file, c.content, 0600));
    auto token = ReadAdminToken(file);
    EXPECT_EQ(token.has_value(), c.accepted) << c.content;
    if (token) {
      EXPECT_EQ(*token, "0123456789abcdef-token");
    }
  }
  EXPECT_FALSE(ReadAdminToken(dir.path() / "missing"));
}

TEST(AdminToken, CookiesAreFoundByName) {
  // The spaces around the value are dropped, and the cookie is found between two others.
  EXPECT_EQ(CookieValue("a=1; norva_admin=abc ; b=2", "norva_admin"), "abc");
  // A name that merely ends in the one asked for is another cookie.
  EXPECT_EQ(CookieValue("xnorva_admin=abc", "norva_admin"), "");
  EXPECT_EQ(CookieValue("", "norva_admin"), "");
  // Both texts are 16 characters long, so the values differ by content and not by length.
  EXPECT_NE(AdminSessionValue("one token here!!").value(),
            AdminSessionValue("another token!!!").value());
}

}  // namespace
}  // namespace norva::service
