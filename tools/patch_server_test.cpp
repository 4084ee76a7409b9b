/*
 * Runs the patch server in-process on a loopback port and talks to it over real HTTP. The fixture
 * lays out a small store in a temporary folder, starts servers from options that a test adjusts,
 * and makes clients whose timeouts turn a hang into a failed request. Servers are locals of the
 * test body, so they are destroyed before the fixture that owns the folder.
 */
#include "tools/patch_server.h"

#include <gtest/gtest.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <thread>

#include "base/testing/temp_dir.h"

namespace norva::tools {
namespace {

class PatchServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(WriteFileAtomically(store() / "chunks" / "ab" / "abcd", "object"));
    // Sits beside the store, not in it, so a path that climbs one level out has something to leak.
    ASSERT_FALSE(WriteFileAtomically(dir_.path() / "secret", "outside"));
    // What Publish writes: the Latest JSON carried as a string inside the envelope.
    nlohmann::json latest = {{"format", 2}, {"version", "20240501-120000"}, {"build_id", "b7"}};
    nlohmann::json envelope = {{"signed", latest.dump()}, {"sig", "00"}};
    ASSERT_FALSE(WriteFileAtomically(store() / "latest.json", envelope.dump()));
  }

  Path store() const { return dir_.path() / "store"; }
  Path reports() const { return dir_.path() / "reports"; }

  PatchServerOptions serverOptions() const {
    PatchServerOptions options;
    options.store = store();
    return options;
  }

  // Returns null on failure instead of ending the test, since ASSERT macros need a function
  // returning void. Callers assert the result before they use it.
  std::unique_ptr<PatchServer> serve(const PatchServerOptions& options) {
    auto server = PatchServer::Start(options);
    EXPECT_TRUE(server) << server.error().Message();
    return server ? std::move(*server) : nullptr;
  }

  static httplib::Client clientOf(const PatchServer& server) {
    httplib::Client client("127.0.0.1", server.Port());
    client.set_connection_timeout(5);
    client.set_read_timeout(5);
    return client;
  }

  TempDir dir_;
};

TEST_F(PatchServerTest, ServesStoreFilesAndNothingElse) {
  auto server = serve(serverOptions());
  ASSERT_TRUE(server);
  EXPECT_EQ(server->BaseURL(), "http://127.0.0.1:" + std::to_string(server->Port()) + "/v2");
  httplib::Client client = clientOf(*server);

  auto object = client.Get("/v2/chunks/ab/abcd");
  ASSERT_TRUE(object);
  EXPECT_EQ(object->status, 200);
  EXPECT_EQ(object->body, "object");

  // Joined to the store, "../secret" would name the file SetUp put outside it; %2e and %2f are the
  // same dots and slashes percent-encoded. The doubled slash and the path without /v2 must not
  // reach the existing object.
  for (const char* path :
       {"/v2/chunks/ab/missing", "/v2/chunks", "/v2/chunks/", "/v2/../secret", "/v2/%2e%2e/secret",
        "/v2/chunks/..%2f..%2f..%2fsecret", "/v2/chunks//ab/abcd", "/chunks/ab/abcd"}) {
    SCOPED_TRACE(path);
    auto res = client.Get(path);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404);
    EXPECT_EQ(res->body.find("outside"), std::string::npos);
  }
}

TEST_F(PatchServerTest, StatusIsTheFileReadAtEachRequestOrADefault) {
  auto server = serve(serverOptions());
  ASSERT_TRUE(server);
  auto res = clientOf(*server).Get("/v2/status");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(nlohmann::json::parse(res->body),
            nlohmann::json::parse(R"({"version": "20240501-120000", "build_id": "b7",
                "game": {"online": true}, "news": [], "notice": "", "downloading": 0})"));

  const Path status = dir_.path() / "status.json";
  PatchServerOptions options = serverOptions();
  options.status = status;
  // Starts although the status file does not exist yet: its absence shows at the request, as a
  // 500, not as the default document.
  auto edited = serve(options);
  ASSERT_TRUE(edited);
  httplib::Client client = clientOf(*edited);
  EXPECT_EQ(client.Get("/v2/status")->status, 500);  // named, but not there
  // The same server answers both rounds, so a cached first text would fail the second.
  for (const char* text : {R"({"notice": "one"})", R"({"notice": "two"})"}) {
    ASSERT_FALSE(WriteFileAtomically(status, text));
    auto now = client.Get("/v2/status");
    ASSERT_TRUE(now);
    EXPECT_EQ(now->body, text);
  }
}

TEST_F(PatchServerTest, ReportsAreAppendedAsOneCompactLineEach) {
  PatchServerOptions options = serverOptions();
  options.reports = reports();
  auto server = serve(options);
  ASSERT_TRUE(server);
  std::vector<std::jthread> senders;
  for (int t = 0; t < 4; ++t) {
    senders.emplace_back([&, t] {
      httplib::Client client = clientOf(*server);
      for (int i = 0; i < 10; ++i) {
        // The line breaks must vanish for a report to fit on one line, and the 20000-byte text
        // helps overlapping appends show up as broken lines.
        const std::string body = "{\n  \"task\": " + std::to_string(t) + ",\n  \"text\": \"" +
                                 std::string(20000, 'x') + "\"\n}";
        auto res = client.Post("/v2/report", body, "application/json");
        EXPECT_TRUE(res && res->status == 200);
      }
    });
  }
  // Joins the senders, so every post has been answered before the file is read.
  senders.clear();
  httplib::Client client = clientOf(*server);
  auto crash = client.Post("/v2/crash", R"( {"n": [1, 2], "error": "nu pot porni jocul"} )",
                           "application/json");
  ASSERT_TRUE(crash);
  EXPECT_EQ(crash->status, 200);
  EXPECT_EQ(client.Post("/v2/crash", "not json", "application/json")->status, 400);
  // One byte over the limit. Blanks alone are not valid JSON either, so 413 rather than 400 shows
  // that size is judged first.
  EXPECT_EQ(
      client.Post("/v2/crash", std::string(kMaxReportBody + 1, ' '), "application/json")->status,
      413);

  const std::string lines = ReadFile(reports() / "report.jsonl").value();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 40);
  std::istringstream in(lines);
  for (std::string line; std::getline(in, line);) {
    EXPECT_EQ(nlohmann::json::parse(line).at("text").get<std::string>().size(), 20000u);
  }
  // One line only: the two refused posts left nothing behind.
  EXPECT_EQ(ReadFile(reports() / "crash.jsonl").value(),
            "{\"n\":[1,2],\"error\":\"nu pot porni jocul\"}\n");  // keys as they came
}

TEST_F(PatchServerTest, ListensOnLoopbackOnly) {
  // Wildcard and private addresses, a host name, a missing port, one past the highest port 65535,
  // and two malformed spellings that begin with 127.
  for (const char* listen : {"0.0.0.0:0", "192.168.1.10:0", "[::]:0", "localhost:0", "127.0.0.1",
                             "127.0.0.1:65536", "127.1:0", "127.0.0.1.5:0"}) {
    SCOPED_TRACE(listen);
    PatchServerOptions options = serverOptions();
    options.listen = listen;
    auto refused = PatchServer::Start(options);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().Message().starts_with("listen address"));
  }
  for (const char* listen : {"127.0.0.2:0", "[::1]:0"}) {
    SCOPED_TRACE(listen);
    PatchServerOptions options = serverOptions();
    options.listen = listen;
    auto server = serve(options);
    ASSERT_TRUE(server);
    // Drops the ":0": "[::1]:0" has 7 characters and the first 5, "[::1]", keep the brackets a URL
    // needs.
    const std::string host(std::string_view(listen).substr(0, std::strlen(listen) - 2));
    EXPECT_EQ(server->BaseURL(), "http://" + host + ":" + std::to_string(server->Port()) + "/v2");
  }
}

TEST_F(PatchServerTest, StopsPromptlyWithAnIdleConnectionOpen) {
  auto server = serve(serverOptions());
  ASSERT_TRUE(server);
  httplib::Client client = clientOf(*server);
  // Keeps the connection open after the response, so Stop meets a client that is connected but
  // sends nothing.
  client.set_keep_alive(true);
  ASSERT_TRUE(client.Get("/v2/chunks/ab/abcd"));
  const auto start = std::chrono::steady_clock::now();
  server->Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_FALSE(client.Get("/v2/chunks/ab/abcd"));
}

}  // namespace
}  // namespace norva::tools
