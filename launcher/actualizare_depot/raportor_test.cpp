#include "launcher/actualizare_depot/raportor.h"

#include <gtest/gtest.h>

#include <thread>

#include <nlohmann/json.hpp>

#include "launcher/main/settings.h"
#include "launcher/testing/local_patch_server.h"
#include "net/testing/http_server.h"

namespace norva::launcher {
namespace {

using namespace std::chrono_literals;
using net::testing::TestHttpServer;

std::shared_ptr<net::HttpClient> client() {
  return std::make_shared<net::HttpClient>();
}

depot::Progress snapshot(depot::Phase phase, std::int64_t got = 0) {
  depot::Progress p;
  p.Phase = phase;
  p.BytesGot = got;
  return p;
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
  ASSERT_TRUE(golesteRapoartele(5s));
  EXPECT_EQ(phasesOf(server.stored("report")),
            (std::vector<std::string>{"verifying", "downloading", "verifying"}));

  for (int i = 0; i < 3; ++i) always.progres(snapshot(depot::kDownloading, i));
  ASSERT_TRUE(golesteRapoartele(5s));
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
  ASSERT_TRUE(golesteRapoartele(5s));
  EXPECT_EQ(server.stored("report"), want);
}

TEST(Raportor, FullQueueDropsReportsWithoutWaiting) {
  TestHttpServer server(
      [&server](const TestHttpServer::Request&, httplib::Response&) { server.hold(); });
  raportor rep(server.url("/v2"), client(), "");
  rep.trimite("error", Error::New("0"));
  ASSERT_TRUE(server.next());  // in flight: the queue is empty again
  for (int i = 1; i <= 40; ++i) rep.trimite("error", Error::New(std::to_string(i)));
  server.release();
  ASSERT_TRUE(golesteRapoartele(5s));

  std::vector<std::string> errors;
  while (auto r = server.next(200ms)) {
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
  TestHttpServer server([&server](const TestHttpServer::Request& r, httplib::Response&) {
    if (r.body.find("stalls") != std::string::npos) server.hold();
  });
  raportor rep(server.url("/v2"), client(), "", {.termenRaport = 100ms});
  rep.trimite("error", Error::New("stalls"));
  rep.trimite("error", Error::New("next"));
  ASSERT_TRUE(server.next());
  auto next = server.next();  // arrives while the first answer is still held back
  ASSERT_TRUE(next);
  EXPECT_NE(next->body.find("next"), std::string::npos);
  EXPECT_TRUE(golesteRapoartele(5s));
}

TEST(GolesteRapoartele, WaitsForQueuedReportsUpToItsLimit) {
  EXPECT_TRUE(golesteRapoartele(0ms));  // nothing queued

  TestHttpServer server(
      [&server](const TestHttpServer::Request&, httplib::Response&) { server.hold(); });
  {
    raportor rep(server.url("/v2"), client(), "");
    for (int i = 0; i < 3; ++i) rep.trimite("error", Error::New("x"));
  }
  // The reporter is gone, its reports are not.
  EXPECT_FALSE(golesteRapoartele(50ms));
  server.release();
  EXPECT_TRUE(golesteRapoartele(5s));
  int received = 0;
  while (server.next(200ms)) ++received;
  EXPECT_EQ(received, 3);
}

}  // namespace
}  // namespace norva::launcher
