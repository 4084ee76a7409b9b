#include "launcher/ui_module/web_ui.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/testing/wait.h"
#include "launcher/fereastra/fereastra.h"
#include "launcher/testing/recording_shell.h"

using namespace std::chrono_literals;

namespace norva::launcher {
namespace {

class WebUI : public ::testing::Test {
 protected:
  // The pushes so far, once there are `n` of them (a test fails later when they never come).
  std::vector<std::string> pushesReceived(std::size_t n) {
    EXPECT_TRUE(testing::WaitUntil([&] { return shell.Scripts().size() >= n; }))
        << n << " pushes never came";
    return shell.Scripts();
  }

  RecordingShell shell;
  webUI host{&shell, {.intarzierePush = 20ms}};
};

TEST_F(WebUI, InitialModelJSON) {
  EXPECT_EQ(modelJSON(host.copie()),
            R"({"st":"checking","msg":"","detail":"","verifyDone":0,"verifyTotal":0,)"
            R"("verifyBytes":0,"file":"","got":0,"total":0,"reused":0,"speed":0.0,)"
            R"("filesDone":0,"filesTotal":0,"files":0,"bytes":0,"build":"","version":"",)"
            R"("patched":0,"downloaded":0,"server":"","mode":"LIVE","online":null,)"
            R"("news":null,"notice":"","downloading":0,"dlg":null,"another":false,)"
            R"("unchecked":false})");
}

TEST_F(WebUI, BurstOfChangesIsOnePush) {
  // Ten changes take microseconds: however slow the machine, they all fall into this wait.
  webUI host{&shell, {.intarzierePush = 1s}};
  for (int i = 1; i <= 10; ++i) host.schimba([i](modelUI& m) { m.got = i; });
  const auto pushes = pushesReceived(1);
  ASSERT_EQ(pushes.size(), 1u);
  EXPECT_TRUE(pushes[0].starts_with("window.norva && norva.set({\"st\":\"checking\""));
  EXPECT_NE(pushes[0].find("\"got\":10,"), std::string::npos);
  EXPECT_TRUE(pushes[0].ends_with("})"));
  // A change after the snapshot schedules the next push; had the burst scheduled more than
  // one, they would come first.
  host.mesaj("a", "b");
  const auto next = pushesReceived(2);
  ASSERT_EQ(next.size(), 2u);
  EXPECT_NE(next[1].find(R"("msg":"a","detail":"b")"), std::string::npos);
}

TEST_F(WebUI, IntentsAreQueuedUpToFour) {
  for (int a : {0, 1, 2, 1, 0}) host.actiune(a);
  for (int want : {0, 1, 2, 1}) EXPECT_EQ(host.asteaptaActiune(), want);
  host.actiune(2);
  EXPECT_EQ(host.asteaptaActiune(), 2);  // the fifth was dropped, not kept behind
}

TEST_F(WebUI, PlayWhileRunningOpensAnotherClientWhenArmed) {
  Channel<int> started(4);
  host.laClientNou([&] { started.TrySend(1); });
  EXPECT_TRUE(host.copie().another);
  host.schimba([](modelUI& m) { m.st = "running"; });
  host.actiune(0);
  EXPECT_EQ(started.Receive(WithTimeout(Background(), 5s)), 1);
  host.laClientNou(nullptr);
  EXPECT_FALSE(host.copie().another);
  host.actiune(0);
  EXPECT_EQ(host.asteaptaActiune(), 0);  // without the action it is an ordinary play
}

TEST_F(WebUI, DoublePlayWhileRunningOpensOneClient) {
  struct Case {
    std::chrono::milliseconds pauzaApasare;
    bool secondCounts;
  };
  // However slow the machine, the second press comes within an hour; without the guard it
  // counts.
  for (const Case caz : {Case{1h, false}, Case{0ms, true}}) {
    webUI host{&shell, {.intarzierePush = 20ms, .pauzaApasare = caz.pauzaApasare}};
    Channel<int> started(4);
    host.laClientNou([&] { started.TrySend(1); });
    host.schimba([](modelUI& m) { m.st = "running"; });
    host.actiune(0);
    EXPECT_EQ(started.Receive(WithTimeout(Background(), 5s)), 1);
    host.actiune(0);
    if (caz.secondCounts) {
      EXPECT_EQ(started.Receive(WithTimeout(Background(), 5s)), 1);
    }
    host.laClientNou(nullptr);
    // The dropped press opened nothing, nor queued play.
    EXPECT_FALSE(started.TryReceive()) << caz.pauzaApasare.count();
    host.actiune(1);
    EXPECT_EQ(host.asteaptaActiune(), 1);
  }
}

TEST_F(WebUI, DialogAnswersAreMatchedById) {
  bool first = false, second = true;
  std::jthread asker1([&] { first = host.dialog("one?", "", "Yes", "No"); });
  ASSERT_TRUE(testing::WaitUntil([&] { return host.copie().dlg.has_value(); }));
  std::jthread asker2([&] { second = host.dialog("two?", "", "Yes", "No"); });
  ASSERT_TRUE(testing::WaitUntil([&] { return host.copie().dlg->id == 2; }));
  host.raspunde(1, true);
  asker1.join();
  EXPECT_TRUE(first);
  EXPECT_EQ(host.copie().dlg->msg, "two?");  // the newer dialog stays shown
  host.raspunde(1, false);                   // already answered: ignored
  host.raspunde(2, false);
  asker2.join();
  EXPECT_FALSE(second);
  EXPECT_FALSE(host.copie().dlg);
}

}  // namespace
}  // namespace norva::launcher
