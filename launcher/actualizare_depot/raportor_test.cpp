#include "launcher/actualizare_depot/raportor.h"

#include <gtest/gtest.h>

#include <thread>

#include <nlohmann/json.hpp>

#include "base/testing/wait.h"
#include "launcher/main/settings.h"
#include "launcher/testing/local_patch_server.h"
#include "launcher/testing/test_server.h"

namespace norva::launcher {
namespace {

using namespace std::chrono_literals;

std::shared_ptr<net::HttpClient> client() {
  return std::make_shared<net::HttpClient>();
}

depot::Progress snapshot(depot::Phase phase, std::int64_t got = 0) {
  depot::Progress p;
  p.Phase = phase;
  p.BytesGot = got;
  return p;
}

// Reports go out in the order they were queued: once `n` arrived, they are the first `n`.
bool storedReports(const LocalPatchServer& server, std::size_t n) {
  return norva::testing::WaitUntil([&] { return server.stored("report").size() >= n; });
}

std::vector<std::string> phasesOf(const std::vector<std::string>& bodies) {
  std::vector<std::string> phases;
  for (const auto& b : bodies) phases.push_back(nlohmann::json::parse(b)["phase"]);
  return phases;
}

TEST(Raportor, OneReportPerPhaseAndIntervalANewPhaseAtOnce) {
  LocalPatchServer server;
  // An interval no test run outlasts, and one that has always passed.
  raportor rep(server.base(), client(), "", {.intervalProgres = std::chrono::hours(1)});
  raportor always(server.base(), client(), "", {.intervalProgres = 0ms});
  std::vector<std::jthread> engine;
  for (int t = 0; t < 8; ++t) {
    engine.emplace_back([&rep, t] {
      for (int i = 0; i < 100; ++i) rep.progres(snapshot(depot::kVerifying, t * 100 + i));
    });
  }
  engine.clear();
  rep.progres(snapshot(depot::kDownloading));
  rep.progres(snapshot(depot::kDownloading));
  rep.progres(snapshot(depot::kVerifying));
  ASSERT_TRUE(storedReports(server, 3));
  EXPECT_EQ(phasesOf(server.stored("report")),
            (std::vector<std::string>{"verifying", "downloading", "verifying"}));

  for (int i = 0; i < 3; ++i) always.progres(snapshot(depot::kDownloading, i));
  ASSERT_TRUE(storedReports(server, 6));
  EXPECT_EQ(phasesOf(server.stored("report")),
            (std::vector<std::string>{"verifying", "downloading", "verifying", "downloading",
                                      "downloading", "downloading"}));
}

TEST(Raportor, BodiesHaveEveryKeyInOrderAndLeaveOutEmptyOnes) {
  LocalPatchServer server;
  raportor rep(server.base(), client(), "20240101-000000");
  rep.tinta = "20240202-000000";

  depot::Progress p = snapshot(depot::kDownloading, 500);
  p.FilesToPatch = 3;
  p.BytesToDownload = 1000;
  p.BytesReused = 200;
  p.Speed = 2 * 1048576;
  p.FilesChecked = 9;  // not reported
  rep.progres(p);

  rep.trimite("offline", Error::New("no route to \xff host"));

  depot::Result res;
  res.Version = "20240202-000000";
  res.FilesPatched = 4;
  res.Downloaded = 4096;
  res.Reused = 100;
  res.VerifyFailed = {"data/a.bin", "Norva-Main.exe"};
  rep.local = res.Version;
  rep.gata(res);

  const std::string identity = R"({"launcher":"NorvaLansator/2","local_version":"20240101-000000",)"
                               R"("target_version":"20240202-000000",)";
  const std::vector<std::string> want = {
      identity + R"("phase":"downloading","files_to_patch":3,"bytes_total":1000,"bytes_got":500,)"
                 R"("bytes_reused":200,"speed":2.0})",
      identity + R"("phase":"offline","files_to_patch":0,"bytes_total":0,"bytes_got":0,)"
                 R"("bytes_reused":0,"speed":0.0,"error":"no route to )"
                 "\xEF\xBF\xBD"
                 R"( host"})",
      R"({"launcher":"NorvaLansator/2","local_version":"20240202-000000",)"
      R"("target_version":"20240202-000000","phase":"done","files_to_patch":4,)"
      R"("bytes_total":4096,"bytes_got":4096,"bytes_reused":100,"speed":0.0,)"
      R"("verify_failed":["data/a.bin","Norva-Main.exe"]})",
  };
  ASSERT_TRUE(storedReports(server, want.size()));
  EXPECT_EQ(server.stored("report"), want);
}

TEST(Raportor, FullQueueDropsReportsWithoutWaiting) {
  TestServer server([&server](const TestServer::Request&, httplib::Response&) { server.hold(); });
  raportor rep(server.base(), client(), "");
  rep.trimite("error", Error::New("0"));
  ASSERT_TRUE(server.next());  // in flight: the queue is empty again
  for (int i = 1; i <= 40; ++i) rep.trimite("error", Error::New(std::to_string(i)));
  server.release();

  std::vector<std::string> errors;
  // The queued ones arrive one after another; then a moment shows that nothing follows.
  while (auto r = server.next(errors.size() < 32 ? 5s : 200ms)) {
    EXPECT_EQ(r->method, "POST");
    EXPECT_EQ(r->path, "/v2/report");
    EXPECT_EQ(r->userAgent, agentul());
    EXPECT_EQ(r->contentType, "application/json");
    errors.push_back(nlohmann::json::parse(r->body)["error"]);
  }
  ASSERT_EQ(errors.size(), 32u);  // 1..32 waited, 33..40 were dropped
  for (int i = 0; i < 32; ++i) EXPECT_EQ(errors[i], std::to_string(i + 1));
}

TEST(Raportor, AStalledReportIsAbandonedAtItsDeadline) {
  TestServer server([&server](const TestServer::Request& r, httplib::Response&) {
    if (r.body.find("stalls") != std::string::npos) server.hold();
  });
  raportor rep(server.base(), client(), "", {.termenRaport = 100ms});
  rep.trimite("error", Error::New("stalls"));
  rep.trimite("error", Error::New("next"));
  ASSERT_TRUE(server.next());
  auto next = server.next();  // arrives while the first answer is still held back
  ASSERT_TRUE(next);
  EXPECT_NE(next->body.find("next"), std::string::npos);
}

// A report carries what the launcher saw (a crash report, the game's logs): a redirect may
// move it on the same host, never to another one. "localhost" names this same server under
// another host name, so a report sent there would arrive too.
TEST(Raportor, AReportFollowsARedirectOnlyOnItsOwnHost) {
  struct redirectCase {
    const char* host;
    bool followed;
  };
  for (const redirectCase& c :
       {redirectCase{"127.0.0.1", true}, redirectCase{"localhost", false}}) {
    SCOPED_TRACE(c.host);
    std::string port;
    TestServer server([&](const TestServer::Request& r, httplib::Response& res) {
      if (r.path != "/v2/report") return;
      res.status = 307;
      res.set_header("Location", "http://" + std::string(c.host) + ":" + port + "/moved");
    });
    const std::string base = server.base();
    port = base.substr(base.rfind(':') + 1, base.find("/v2") - base.rfind(':') - 1);
    raportor rep(base, client(), "");
    rep.trimite("error", Error::New("logs"));
    ASSERT_TRUE(server.next());
    auto moved = server.next(c.followed ? 5s : 500ms);
    EXPECT_EQ(moved.has_value(), c.followed);
    if (moved) {
      EXPECT_EQ(moved->path, "/moved");
      EXPECT_EQ(nlohmann::json::parse(moved->body)["error"], "logs");
    }
  }
}

}  // namespace
}  // namespace norva::launcher
