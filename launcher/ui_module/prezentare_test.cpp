/*
 * Checks the facade in both presentations. The `WebFacade` tests point `web` at a host built on a
 * recording shell, then read back the model and the recorded shell calls. The `NativeFacade` tests
 * leave `web` null and read `fStare` under its mutex. Both groups share process-wide globals, so
 * each test has to put back what it sets.
 */
#include "launcher/ui_module/prezentare.h"

#include <gtest/gtest.h>

#include "launcher/fereastra/fereastra.h"
#include "launcher/main/settings.h"
#include "launcher/testing/recording_shell.h"
#include "launcher/ui_module/web_ui.h"

namespace norva::launcher {
namespace {

// The web presentation for the duration of a test.
class WebFacade : public ::testing::Test {
 protected:
  void SetUp() override { web = &host; }
  // The native tests in the same process rely on `web` being null again.
  void TearDown() override { web = nullptr; }
  modelUI Model() { return host.copie(); }

  // Declared before `host`, which holds a pointer to it: members are built in this order and
  // destroyed in reverse.
  RecordingShell shell;
  webUI host{&shell};
};

TEST_F(WebFacade, StateChangeClearsTheMessageAndRunningMinimises) {
  uiStare("verifying");
  uiMesaj("title", "detail");
  uiStare("verifying");
  EXPECT_EQ(Model().msg, "title");
  uiStare("error");
  EXPECT_EQ(Model().msg, "");
  EXPECT_EQ(Model().detail, "");
  uiStare("running");
  // The repeated state changes nothing in the model but still minimises, hence the count of two.
  uiStare("running");
  const auto calls = shell.Calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "minimize"), 2);
}

TEST_F(WebFacade, ServerModeIsAnExactComparison) {
  const std::string live = "203.0.113.7";
  const std::pair<std::string, std::string> cases[] = {
      {live, "LIVE"}, {live + ":30001", "LOCAL"}, {"game.example", "LOCAL"}};
  // The trailing underscore keeps the name apart from the fixture's `host`.
  for (const auto& [host_, mode] : cases) {
    uiServer(host_, live);
    EXPECT_EQ(Model().mode, mode) << host_;
    EXPECT_EQ(Model().server, host_);
  }
}

TEST_F(WebFacade, StatusKeepsFourNewsAndAFailedPollOnlyForgetsOnline) {
  starea s;
  s.online = true;
  s.notice = "maintenance at 10";
  s.downloading = 7;
  // Makes d0 to d5; the cap of four keeps d0 to d3, so the last one kept is "d3".
  for (int i = 0; i < 6; ++i) s.news.push_back({"d" + std::to_string(i), "t", "x"});
  uiStatusServer(&s);
  ASSERT_EQ(Model().news->size(), 4u);
  EXPECT_EQ(Model().news->at(3).Date, "d3");
  uiStatusServer(nullptr);
  EXPECT_FALSE(Model().online.has_value());
  EXPECT_EQ(Model().news->size(), 4u);
  EXPECT_EQ(Model().notice, "maintenance at 10");
  EXPECT_EQ(Model().downloading, 7);
}

TEST_F(WebFacade, ProgressByPhase) {
  depot::Progress p;
  p.Phase = depot::kPlanning;
  p.BytesToDownload = 900;
  uiStare("verifying");
  uiMesaj("keep", "me");
  uiProgres(p);  // nothing to patch: the state stays
  EXPECT_EQ(Model().st, "verifying");
  EXPECT_EQ(Model().total, 900);
  p.Phase = depot::kDownloading;
  p.FilesToPatch = 2;
  // 450 of the 900 bytes set above gives the 50% expected in the title.
  p.BytesGot = 450;
  p.File = "data/a.bin";
  uiProgres(p);
  EXPECT_EQ(Model().st, "downloading");
  EXPECT_EQ(Model().msg, "keep");  // progress never clears the message
  EXPECT_EQ(Model().file, "data/a.bin");
  EXPECT_EQ(shell.Calls().back(), "title Norva - actualizez 50%");
}

TEST_F(WebFacade, APreloadIsAKeyOfItsOwnOnlyWhileThereIsOne) {
  const std::string before = modelJSON(Model());
  const depot::PreloadProgress p{"20270201-120000", 1 << 20, 3 << 20, 0};
  uiPreincarcare(&p);
  const std::string with = modelJSON(Model());
  // Cuts the closing brace off the earlier JSON and appends the new key, which proves that nothing
  // else changed. 1 << 20 is 1048576 and 3 << 20 is 3145728.
  EXPECT_EQ(with, before.substr(0, before.size() - 1) +
                      R"(,"preload":{"version":"20270201-120000","got":1048576,"total":3145728}})");
  uiPreincarcare(nullptr);
  EXPECT_EQ(modelJSON(Model()), before);
}

TEST_F(WebFacade, NativeEntryPointsDoNothingButTheObserverSees) {
  std::vector<std::string> seen;
  vedeSpusele = [&](std::string_view t, std::string_view d) {
    seen.push_back(std::string(t) + "|" + std::string(d));
  };
  fereastraSpune("Caut actualizari", "x");
  // The observer captures the local `seen` by reference, so it must be removed before the test
  // returns.
  vedeSpusele = nullptr;
  EXPECT_EQ(seen, std::vector<std::string>{"Caut actualizari|x"});
  std::lock_guard lock(fStare.mu);
  EXPECT_NE(fStare.titlu, "Caut actualizari");
}

TEST(NativeFacade, ProgressTexts) {
  depot::Progress p;
  p.Phase = depot::kVerifying;
  uiProgres(p);
  {
    // The inner block releases the mutex before the next `uiProgres`, which locks it again on this
    // same thread.
    std::lock_guard lock(fStare.mu);
    EXPECT_EQ(fStare.titlu, "Verific fisierele");
    EXPECT_EQ(fStare.detaliu, "0 din 0");
    // Zero of zero files counts as complete, because `procent` returns 100 when the total is not
    // positive.
    EXPECT_EQ(fStare.procent, 100);
    EXPECT_EQ(fStare.fisier, "0/0 fisiere");
  }
  p.Phase = depot::kDownloading;
  p.File = "data/map.bin";
  p.FilesDone = 1;
  p.FilesToPatch = 3;
  // 1 * 100 / 3 truncates to 33.
  p.BytesGot = 1;
  p.BytesToDownload = 3;
  // The speed is in bytes per second and is divided by 1048576 for display, giving "3.5 MB/s".
  p.Speed = 3.5 * 1048576;
  uiProgres(p);
  std::lock_guard lock(fStare.mu);
  EXPECT_EQ(fStare.titlu, "Aduc actualizarea");
  EXPECT_EQ(fStare.detaliu, "data/map.bin");
  EXPECT_EQ(fStare.procent, 33);
  EXPECT_EQ(fStare.fisier, "1/3 fisiere");
  EXPECT_EQ(fStare.viteza, "3.5 MB/s");
}

TEST(NativeFacade, PlayIsTheIntentAtOnceWithoutTheWebWindow) {
  EXPECT_EQ(uiAsteaptaPlay(), kJoaca);
  EXPECT_EQ(procent(1, 3), 33);
  EXPECT_EQ(procent(5, 0), 100);
}

}  // namespace
}  // namespace norva::launcher
