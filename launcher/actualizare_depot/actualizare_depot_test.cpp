#include "launcher/actualizare_depot/actualizare_depot.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <random>
#include <utility>

#include "base/strings.h"
#include "base/testing/temp_dir.h"
#include "base/testing/wait.h"
#include "depot/pointer.h"
#include "depot/preload.h"
#include "depot/store.h"
#include "game-transport/testing/test_net.h"
#include "launcher/main/forwarding.h"
#include "launcher/main/self_replace.h"
#include "launcher/main/tunel.h"
#include "launcher/testing/own_tunnel.h"
#include "launcher/testing/plain_settings.h"
#include "launcher/testing/recording_shell.h"
#include "launcher/ui_module/prezentare.h"
#include "launcher/ui_module/web_ui.h"
#include "net/testing/http_server.h"
#include "tools/patch_server.h"
#include "tools/publish.h"
#include "tools/store_reader.h"

namespace norva::launcher {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

// Bytes that do not compress, the same for the same seed.
std::string randomBytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(rng());
  return out;
}

// One question the flow asked, with the web model's state and message at that moment.
struct Asked {
  std::string text, sub, yes, no, st, msg, detail;
};

// The update flow against a real store published with a key of the test's own and served
// by the development patch server, with the web presentation observed and the player's
// answers scripted.
class Flow : public ::testing::Test {
 protected:
  Flow() : key_(tools::ReleaseKey::Generate().value()) {
    options_.indicator.cheiaPublicaFolosita = HexEncode(key_.PublicKey().value());
    options_.indicator.eticheta = depot::kSigningLabel;
    options_.indicator.pauzaReincercare = 1ms;
    options_.motor.RetryWait = 1ms;
    web = &host_;
    intreabaCu = [this](std::string_view text, std::string_view sub, std::string_view da,
                        std::string_view nu) {
      const modelUI m = host_.copie();
      std::lock_guard lock(mu_);
      asked_.push_back({std::string(text), std::string(sub), std::string(da), std::string(nu), m.st,
                        m.msg, m.detail});
      if (onAsk_) onAsk_();
      if (answers_.empty()) return false;
      const bool a = answers_.front();
      answers_.pop_front();
      return a;
    };
    vedeSpusele = [this](std::string_view t, std::string_view d) {
      std::lock_guard lock(mu_);
      said_.push_back(std::string(t) + " | " + std::string(d));
    };
    // A restart into a staged launcher that cannot start takes the tunnel back; the test
    // lets go of it at its end.
    options_.tunel = OwnTunnelNames();
    EXPECT_FALSE(MakeDirs(game_));
    src_ = root_.path() / "src";
    EXPECT_FALSE(MakeDirs(src_));
  }
  ~Flow() override {
    inchideTunelul();
    retrageTunelGata();
    web = nullptr;
    intreabaCu = intreabaCuFereastra;
    vedeSpusele = nullptr;
  }

  depot::Latest publishRelease(const std::string& version, const tools::ReleaseKey* key = nullptr) {
    tools::PublishOptions o;
    o.src = src_;
    o.store = store_;
    o.version = version;
    o.buildId = "b" + version;
    return tools::Publish(o, key ? *key : key_).value().latest;
  }

  void serve() {
    tools::PatchServerOptions o;
    o.store = store_;
    o.reports = root_.path() / "reports";
    o.onFile = [this](const std::string& rel) {
      std::lock_guard lock(mu_);
      requested_.push_back(rel);
    };
    server_ = tools::PatchServer::Start(o).value();
  }

  // The store's files asked for since the last call, in order.
  std::vector<std::string> requestedSinceLast() {
    std::lock_guard lock(mu_);
    return std::exchange(requested_, {});
  }

  // Announces `version`, made of the source folder as it is now, beside the current release.
  void announce(const std::string& version, std::int64_t rate = 0) {
    tools::PublishOptions o;
    o.src = src_;
    o.store = store_;
    o.version = version;
    o.buildId = "b" + version;
    o.upcoming = true;
    o.rate = rate;
    ASSERT_TRUE(tools::Publish(o, key_));
  }

  void promote(const std::string& version) {
    tools::PromoteOptions o;
    o.store = store_;
    o.version = version;
    ASSERT_TRUE(tools::Promote(o, key_));
  }

  std::shared_ptr<preincarcare> preloads() {
    optiuniPreincarcare o;
    o.verificarePauza = 1ms;
    o.pauzaReincercare = 1ms;
    options_.preincarcarea = std::make_shared<preincarcare>(o);
    return options_.preincarcarea;
  }

  // The flow's answer; an error that would end the run fails the test.
  static bool answer(const Expected<bool>& r) {
    EXPECT_TRUE(r) << r.error().Message();
    return r.value_or(false);
  }

  bool runFlow(bool repara = false) {
    return answer(actualizeaza(game_, server_->BaseURL(), repara, options_));
  }

  // One pass against a port where nothing answers, with a single attempt.
  bool runOffline() {
    optiuniActualizare once = options_;
    once.indicator.incercariIndicator = 1;
    return answer(actualizeaza(game_, "http://127.0.0.1:9/v2", false, once));
  }

  // The phases of the reports the server stored, in order.
  std::vector<std::string> reportedPhases() {
    std::vector<std::string> phases;
    const std::string text = ReadFile(root_.path() / "reports" / "report.jsonl").value_or("");
    for (std::size_t at = 0; (at = text.find("\"phase\":\"", at)) != std::string::npos;) {
      at += 9;
      phases.push_back(text.substr(at, text.find('"', at) - at));
    }
    return phases;
  }

  // Reports are sent from their own task: wait until `n` arrived, the last being `last`
  // (bounded).
  std::vector<std::string> waitForReports(std::size_t n, std::string_view last = "") {
    (void)norva::testing::WaitUntil(
        [&] {
          const auto phases = reportedPhases();
          return phases.size() >= n && (last.empty() || phases.back() == last);
        },
        {.period = 5ms});  // the caller's assertion says what was missing
    return reportedPhases();
  }

  void writeGameFile(const std::string& rel, const std::string& content) {
    ASSERT_FALSE(MakeDirs((src_ / rel).parent_path()));
    ASSERT_FALSE(WriteFile(src_ / rel, content));
  }

  std::vector<Asked> questions() {
    std::lock_guard lock(mu_);
    return asked_;
  }

  TempDir root_;
  Path src_, store_ = root_.path() / "store", game_ = root_.path() / "game";
  tools::ReleaseKey key_;
  optiuniActualizare options_;
  RecordingShell shell_;
  webUI host_{&shell_};
  std::unique_ptr<tools::PatchServer> server_;
  std::mutex mu_;
  std::vector<Asked> asked_;
  std::vector<std::string> said_;
  std::deque<bool> answers_;
  std::function<void()> onAsk_;
  std::vector<std::string> requested_;
};

TEST_F(Flow, SuccessInstallsTheReleaseAndReportsDone) {
  writeGameFile("data/world.pak", std::string(300'000, 'w'));
  writeGameFile("readme.txt", "hello");
  publishRelease("20260101-000001");
  serve();
  EXPECT_TRUE(runFlow());
  EXPECT_EQ(ReadFile(game_ / "readme.txt").value(), "hello");
  EXPECT_EQ(host_.copie().st, "done");
  EXPECT_EQ(host_.copie().version, "20260101-000001");
  EXPECT_EQ(host_.copie().patched, 2);
  EXPECT_THAT(said_, ::testing::Contains("Clientul e la zi | versiunea 20260101-000001"));
  EXPECT_THAT(
      waitForReports(6, "done"),
      ::testing::ElementsAre("verifying", "planning", "downloading", "cleanup", "done", "done"));
  EXPECT_TRUE(questions().empty());
}

TEST_F(Flow, WithoutAnAnnouncementThePreloadAddsNoRequest) {
  writeGameFile("data/world.pak", std::string(700'000, 'w'));
  publishRelease("20260101-000001");
  serve();
  ASSERT_TRUE(runFlow());
  const std::vector<std::string> without = requestedSinceLast();
  ASSERT_FALSE(RemoveAll(game_));
  ASSERT_FALSE(MakeDirs(game_));

  const auto p = preloads();
  ASSERT_TRUE(runFlow());
  p->asteapta();
  EXPECT_EQ(requestedSinceLast(), without);
  EXPECT_FALSE(Stat(game_ / ".norva" / "preload"));
  EXPECT_FALSE(host_.copie().preload);
}

TEST_F(Flow, PreloadsTheAnnouncedReleaseAndTheUpdateAtGoLiveDownloadsNothing) {
  const std::string world = randomBytes(2'000'000, 1);
  writeGameFile("data/world.pak", world);
  writeGameFile("readme.txt", "a");
  publishRelease("20260101-000001");
  writeGameFile("data/world.pak", world.substr(0, 1'000'000) + randomBytes(800'000, 2));
  writeGameFile("readme.txt", "b");
  announce("20260201-000001");
  serve();
  const auto p = preloads();

  // The update run holds the pre-load: it plans, shows itself, and fetches nothing yet.
  std::optional<preincarcare::pauza> held;
  held.emplace(p.get());
  ASSERT_TRUE(runFlow());
  ASSERT_TRUE(testing::WaitUntil([&] { return host_.copie().preload.has_value(); }));
  (void)requestedSinceLast();
  const modelUI planned = host_.copie();
  EXPECT_EQ(planned.preload->version, "20260201-000001");
  EXPECT_EQ(planned.preload->got, 0);
  EXPECT_GT(planned.preload->total, 0);
  EXPECT_EQ(planned.st, "done");
  EXPECT_EQ(ListDir(game_ / ".norva" / "preload").value(), std::vector<std::string>{"version"});
  held.reset();
  p->asteapta();

  std::vector<std::string> chunks;
  for (const std::string& rel : requestedSinceLast()) {
    if (rel.starts_with("chunks/")) chunks.push_back(rel);
  }
  EXPECT_FALSE(chunks.empty());
  EXPECT_EQ(host_.copie().preload->got, planned.preload->total);
  EXPECT_EQ(depot::PreloadedVersion(PathToUtf8(game_)), "20260201-000001");
  EXPECT_THAT(waitForReports(7, "preload"), ::testing::Contains("preload"));

  // Go-live: nothing left to download, and the pre-load is gone from the folder and the page.
  promote("20260201-000001");
  ASSERT_TRUE(runFlow());
  p->asteapta();
  EXPECT_EQ(host_.copie().downloaded, 0);
  EXPECT_EQ(ReadFile(game_ / "readme.txt").value(), "b");
  EXPECT_FALSE(Stat(game_ / ".norva" / "preload"));
  EXPECT_FALSE(host_.copie().preload);
  for (const std::string& rel : requestedSinceLast())
    EXPECT_FALSE(rel.starts_with("chunks/")) << rel;
}

TEST_F(Flow, AnAnnouncementThatIsWithdrawnOrDoesNotProveLeavesNothing) {
  writeGameFile("readme.txt", "a");
  publishRelease("20260101-000001");
  writeGameFile("data/new.pak", randomBytes(900'000, 3));
  announce("20260201-000001");
  serve();
  const auto p = preloads();
  ASSERT_TRUE(runFlow());
  p->asteapta();
  ASSERT_EQ(depot::PreloadedVersion(PathToUtf8(game_)), "20260201-000001");

  // Withdrawn: the current release published again without the announcement.
  std::filesystem::remove_all(src_ / "data");
  publishRelease("20260101-000001");
  ASSERT_TRUE(runFlow());
  p->asteapta();
  EXPECT_FALSE(Stat(game_ / ".norva" / "preload"));
  EXPECT_FALSE(host_.copie().preload);

  // An announced manifest that is not the one announced: nothing is fetched or shown.
  writeGameFile("data/new.pak", randomBytes(900'000, 4));
  announce("20260301-000001");
  const Path manifest = store_ / "manifests" / "20260301-000001.json.gz";
  std::string raw = ReadFile(manifest).value();
  raw.back() ^= 1;
  ASSERT_FALSE(WriteFile(manifest, raw));
  (void)requestedSinceLast();
  ASSERT_TRUE(runFlow());
  p->asteapta();
  for (const std::string& rel : requestedSinceLast())
    EXPECT_FALSE(rel.starts_with("chunks/")) << rel;
  EXPECT_FALSE(Stat(game_ / ".norva" / "preload"));
  EXPECT_FALSE(host_.copie().preload);

  // A signed announcement of a release older than the installed one is no announcement.
  depot::Latest l = tools::ReadPointer(store_).value();
  l.Upcoming->Version = "20251201-000001";
  const std::string payload = depot::EncodeLatest(l);
  const std::string sig = key_.Sign(std::string(depot::kSigningLabel) + payload).value();
  ASSERT_FALSE(WriteFile(store_ / "latest.json", depot::EncodeEnvelope({payload, HexEncode(sig)})));
  (void)requestedSinceLast();
  ASSERT_TRUE(runFlow());
  p->asteapta();
  EXPECT_EQ(requestedSinceLast(), std::vector<std::string>{"latest.json"});
  EXPECT_FALSE(Stat(game_ / ".norva" / "preload"));
  EXPECT_FALSE(host_.copie().preload);
}

TEST_F(Flow, APointerSignedWithAnotherKeyAsksWhetherToPlay) {
  writeGameFile("readme.txt", "hello");
  const tools::ReleaseKey other = tools::ReleaseKey::Generate().value();
  publishRelease("20260101-000001", &other);
  serve();
  for (bool answer : {false, true}) {
    answers_ = {answer};
    EXPECT_EQ(runFlow(), answer);
  }
  const auto q = questions();
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(q[0].text,
            "The update is not signed the right way. Start the game with the files you already "
            "have?");
  EXPECT_EQ(q[0].sub,
            "The published release does not carry the Norva signature, so nothing was downloaded.");
  EXPECT_EQ(q[0].yes, "Yes");
  EXPECT_EQ(q[0].st, "unsigned");
  EXPECT_FALSE(Stat(game_ / "readme.txt"));
  EXPECT_THAT(waitForReports(2), ::testing::ElementsAre("offline", "offline"));
}

TEST_F(Flow, AServerThatDoesNotAnswerAsksWhetherToPlay) {
  answers_ = {true};
  EXPECT_TRUE(runOffline());
  const auto q = questions();
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0].text,
            "Could not check for updates. Start the game with the files you already have?");
  EXPECT_THAT(q[0].sub, ::testing::StartsWith("The patch server did not answer: "));
  EXPECT_EQ(q[0].st, "offline");
  EXPECT_EQ(q[0].msg, "");
  EXPECT_EQ("The patch server did not answer: " + q[0].detail, q[0].sub);
  // Playing on: the page must not claim an up-to-date client.
  const modelUI m = host_.copie();
  EXPECT_TRUE(m.unchecked);
  EXPECT_EQ(m.msg, "No game files are installed yet");
  EXPECT_EQ(m.detail, q[0].detail);
}

TEST_F(Flow, PlayingWithoutAnUpdateNamesTheInstalledReleaseUntilAnUpdateSucceeds) {
  writeGameFile("readme.txt", "hello");
  publishRelease("20260101-000001");
  serve();
  ASSERT_TRUE(runFlow());
  answers_ = {true};
  EXPECT_TRUE(runOffline());
  modelUI m = host_.copie();
  EXPECT_TRUE(m.unchecked);
  EXPECT_EQ(m.msg, "Starting with the files you already have");
  EXPECT_THAT(m.detail, ::testing::StartsWith("installed release 20260101-000001 - "));
  EXPECT_TRUE(runFlow());
  EXPECT_FALSE(host_.copie().unchecked);
}

TEST_F(Flow, ANewerLocalClientIsNotRolledBack) {
  writeGameFile("readme.txt", "hello");
  publishRelease("20260101-000001");
  serve();
  ASSERT_FALSE(MakeDirs(game_ / ".norva"));
  ASSERT_FALSE(WriteFile(game_ / ".norva" / "state.json",
                         R"({"version":"20990101-000000","build_id":"x","files":{}})"));
  EXPECT_TRUE(runFlow());
  EXPECT_EQ(host_.copie().st, "done");
  EXPECT_EQ(host_.copie().msg, "Your client is newer than the published release");
  EXPECT_EQ(host_.copie().detail,
            "you have 20990101-000000, the server has 20260101-000001 - nothing is rolled back");
  EXPECT_FALSE(Stat(game_ / "readme.txt"));
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(reportedPhases().empty());
}

TEST_F(Flow, AManifestThatDoesNotMatchItsPointerOffersRetryAndReadsThePointerAgain) {
  writeGameFile("readme.txt", "hello");
  const depot::Latest l = publishRelease("20260101-000001");
  const Path manifest = store_ / PathFromUtf8(l.Manifest);
  const std::string good = ReadFile(manifest).value();
  ASSERT_FALSE(WriteFile(manifest, "not the manifest"));
  serve();
  answers_ = {true};  // Retry, and mend the store before the next pass
  onAsk_ = [&] { EXPECT_FALSE(WriteFile(manifest, good)); };
  EXPECT_TRUE(runFlow());
  const auto q = questions();
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0].text, "Could not get the file list. Try again?");
  EXPECT_EQ(q[0].sub, "manifest does not match the signed pointer");
  EXPECT_EQ(q[0].yes, "Retry");
  EXPECT_EQ(q[0].no, "Close");
  EXPECT_EQ(q[0].st, "error");
  EXPECT_EQ(q[0].msg, "Could not get the file list");
  EXPECT_EQ(ReadFile(game_ / "readme.txt").value(), "hello");
  const auto phases = waitForReports(2, "done");
  ASSERT_FALSE(phases.empty());
  EXPECT_EQ(phases.front(), "error");
}

TEST_F(Flow, AFailedUpdateOffersRetryAndTheNextPassFetchesOnlyWhatIsMissing) {
  writeGameFile("a.bin", std::string(200'000, 'a'));
  writeGameFile("b.bin", std::string(100'000, 'b'));
  const depot::Latest l = publishRelease("20260101-000001");
  serve();
  // Hide b.bin's one chunk object until the player answers Retry.
  const auto man = depot::DecodeManifest(ReadFile(store_ / l.Manifest).value(), &l).value();
  const depot::File& b = man.Files[1].Path == "b.bin" ? man.Files[1] : man.Files[0];
  ASSERT_EQ(b.Chunks.size(), 1u);
  const Path object = store_ / depot::ChunkPath(b.Chunks[0].ID);
  ASSERT_FALSE(Rename(object, root_.path() / "hidden"));
  answers_ = {true};
  onAsk_ = [&] { EXPECT_FALSE(Rename(root_.path() / "hidden", object)); };

  EXPECT_TRUE(runFlow());
  const auto q = questions();
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0].text, "Could not finish the update. Try again?");
  EXPECT_THAT(q[0].sub, HasSubstr("not found. What was downloaded is kept; the next try "
                                  "continues from there."));
  EXPECT_EQ(q[0].st, "error");
  EXPECT_EQ(q[0].msg, "Download stopped");
  EXPECT_THAT(said_,
              ::testing::Contains(::testing::StartsWith("Nu am putut aduce actualizarea | ")));
  EXPECT_EQ(host_.copie().downloaded, b.Chunks[0].CSize);  // a.bin was already in place
  EXPECT_EQ(ReadFile(game_ / "b.bin").value(), std::string(100'000, 'b'));
}

// The store's files served by a server whose answers the test shapes: `answer` runs for
// each request before its file is sent.
std::unique_ptr<net::testing::TestHttpServer> storeServer(
    const Path& store, std::function<void(const std::string& rel)> answer) {
  return std::make_unique<net::testing::TestHttpServer>(
      [store, answer](const net::testing::TestHttpServer::Request& r, httplib::Response& res) {
        const std::string rel = r.path.substr(std::string_view("/v2/").size());
        answer(rel);
        res.set_content(ReadFile(store / PathFromUtf8(rel)).value_or(""),
                        "application/octet-stream");
      });
}

TEST_F(Flow, TheManifestDownloadKeepsTheDeadlineOfTheOptions) {
  writeGameFile("readme.txt", "hello");
  const depot::Latest l = publishRelease("20260101-000001");
  net::testing::TestHttpServer* server = nullptr;
  auto owned = storeServer(store_, [&](const std::string& rel) {
    if (rel == l.Manifest) server->hold();
  });
  server = owned.get();
  options_.termenManifest = 50ms;
  answers_ = {false};  // Close
  EXPECT_FALSE(answer(actualizeaza(game_, server->url("/v2"), false, options_)));
  const auto q = questions();
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0].text, "Could not get the file list. Try again?");
  EXPECT_FALSE(Stat(game_ / "readme.txt"));
}

// Two files of one chunk each: the engine would fetch both at once, but the options allow one
// download at a time. Each chunk request waits a while for another to come.
TEST_F(Flow, TheEngineKeepsTheParallelDownloadsOfTheOptions) {
  writeGameFile("a.bin", std::string(100'000, 'a'));
  writeGameFile("b.bin", std::string(100'000, 'b'));
  publishRelease("20260101-000001");
  std::atomic<int> inFlight = 0;
  std::atomic<bool> overlapped = false;
  auto server = storeServer(store_, [&](const std::string& rel) {
    if (!rel.starts_with("chunks/")) return;
    if (++inFlight > 1) overlapped = true;
    // Runs out when the downloads keep to one at a time, as they should.
    (void)norva::testing::WaitUntil([&] { return inFlight > 1; }, {.limit = 200ms});
    --inFlight;
  });
  options_.motor.Parallel = 1;
  EXPECT_TRUE(answer(actualizeaza(game_, server->url("/v2"), false, options_)));
  EXPECT_EQ(ReadFile(game_ / "b.bin").value(), std::string(100'000, 'b'));
  EXPECT_FALSE(overlapped);
}

TEST_F(Flow, TheLaunchersOwnFileIsStagedAndSwappedIn) {
  const std::string own = numeleMeu();
  writeGameFile(own, "new launcher");
  publishRelease("20260101-000001");
  serve();
  EXPECT_TRUE(runFlow());  // no old file to keep: moved into place, nothing restarted
  EXPECT_EQ(ReadFile(game_ / own).value(), "new launcher");
  EXPECT_FALSE(Stat(game_ / numeleNou(own)));
  EXPECT_FALSE(Stat(game_ / (own + ".vechi")));
}

// A local-test build keeps the running launcher: the new one stays staged.
TEST_F(Flow, TheLocalTestSwitchLeavesTheNewLauncherStaged) {
  const std::string own = numeleMeu();
  writeGameFile(own, "new launcher");
  publishRelease("20260101-000001");
  serve();
  ASSERT_FALSE(MakeDirs(game_));
  ASSERT_FALSE(WriteFile(game_ / own, "running launcher"));
  options_.zurinLocalTest = "1";
  EXPECT_TRUE(runFlow());
  EXPECT_EQ(ReadFile(game_ / own).value(), "running launcher");
  EXPECT_EQ(ReadFile(game_ / numeleNou(own)).value(), "new launcher");
  EXPECT_EQ(host_.copie().st, "done");
}

// A new launcher that does not start (here a file no system runs) leaves this one in charge:
// it listens on its ports again and goes on to play, as if nothing had been staged. A port
// that another program took meanwhile ends the run with the port's error, as at the start.
TEST_F(Flow, AStagedLauncherThatDoesNotStartHandsBackToThisOne) {
  using gametransport::testing::FreePort;
  const std::string own = numeleMeu();
  writeGameFile(own, "new launcher");
  publishRelease("20260101-000001");
  serve();
  const setariCompilare setari = PlainSettings();
  const optiuniRetea scurt{.reluareAscultare = 20ms};
  for (const bool luat : {false, true}) {
    SCOPED_TRACE(luat ? "a port taken meanwhile" : "every port free");
    ASSERT_FALSE(RemoveAll(game_));
    ASSERT_FALSE(MakeDirs(game_));
    ASSERT_FALSE(WriteFile(game_ / own, "running launcher"));
    const int port = FreePort();
    ASSERT_FALSE(deschidePort(gameDialer(setari), "127.0.0.2", port, setari, scurt));
    std::optional<gametransport::testing::TestServer> altul;
    if (luat) {
      inchidePorturile();
      altul.emplace(gametransport::testing::ServerOptions{}, "127.0.0.1", port);
    }
    const Expected<bool> r = actualizeaza(game_, server_->BaseURL(), false, options_);
    if (luat) {
      ASSERT_FALSE(r);
      EXPECT_THAT(r.error().Message(),
                  ::testing::StartsWith(fmt::format("nu pot asculta pe 127.0.0.1:{}", port)));
    } else {
      ASSERT_TRUE(r) << r.error().Message();
      EXPECT_TRUE(*r);
      EXPECT_EQ(host_.copie().st, "done");
      asio::io_context io;
      asio::ip::tcp::socket client(io);
      std::error_code ec;
      client.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)}, ec);
      EXPECT_FALSE(ec) << "listens again: " << ec.message();
    }
    EXPECT_NE(host_.copie().msg, "Launcher transport profile mismatch");
    EXPECT_EQ(ReadFile(game_ / own).value(), "new launcher") << "swapped in, for the next start";
    inchidePorturile();
  }
}

}  // namespace
}  // namespace norva::launcher
