/*
 * Checks how the web window is sized, configured and wired to its host, without a real browser.
 * The placement and option tests feed a made-up screen or a scoped environment variable to
 * functions that need no window. The page-function tests bind the functions to a recording shell,
 * then call them by name as the page would, and look at the host's queue, its model or the shell's
 * record of calls. The last test needs a child process, because norvaClose ends the process it
 * runs in.
 */
#include "launcher/ui_module/web_host.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <thread>

#include "base/sync.h"
#include "base/testing/scoped_env.h"
#include "base/testing/wait.h"
#include "launcher/testing/recording_shell.h"
#include "launcher/ui_module/prezentare.h"
#include "launcher/ui_module/web_ui.h"
#include "platform/system.h"

using namespace std::chrono_literals;

namespace norva::launcher {
namespace {

using norva::testing::ScopedEnv;

// Both parts are filled by position: the screen as left, top, width, height and DPI, the window as
// left, top, width and height.
struct Placement {
  platform::Screen ecran;
  locFereastra loc;
};

TEST(AsezaFereastra, FitsTheDesignSizeIntoTheWorkAreaAndCentresIt) {
  // Sizes and centring offsets are cut to whole pixels, so the expected numbers round down. In the
  // fourth case 0.94 × 1024 = 962.56 gives s = 0.752, the height becomes 571.52, so 571, and the
  // top is (1000 - 571) / 2 = 214. In the last case the area's own origin is added: 64 + (1856 -
  // 1280) / 2 = 352.
  const Placement cazuri[] = {
      {{0, 0, 1920, 1040, 96}, {320, 140, 1280, 760}},
      // 760 is more than 0.94 × 728: s = 684.32 / 760, the width shrinks with it.
      {{0, 0, 1366, 728, 96}, {107, 22, 1152, 684}},
      {{0, 0, 2560, 1400, 144}, {320, 130, 1920, 1140}},
      // Too narrow rather than too low: the width decides.
      {{0, 0, 1024, 1000, 96}, {31, 214, 962, 571}},
      // A work area beside a task bar on the left and one at the top.
      {{64, 30, 1856, 1050, 96}, {352, 175, 1280, 760}},
  };
  for (const auto& [ecran, asteptat] : cazuri) {
    const locFereastra loc = asezaFereastra(ecran);
    EXPECT_EQ(std::tie(loc.stanga, loc.sus, loc.latime, loc.inaltime),
              std::tie(asteptat.stanga, asteptat.sus, asteptat.latime, asteptat.inaltime))
        << ecran.width << "x" << ecran.height << " at " << ecran.dpi << " DPI";
  }
}

// A zero-sized screen must skip the shrinking, or the scale would be 0 and the window would
// vanish. At 120 DPI the design size grows by 1.25: 1280 to 1600 and 760 to 950.
TEST(AsezaFereastra, WithoutAWorkAreaKeepsTheDesignSizeAtTheDPI) {
  const locFereastra loc = asezaFereastra({0, 0, 0, 0, 120});
  EXPECT_EQ(loc.latime, 1600);
  EXPECT_EQ(loc.inaltime, 950);
}

TEST(UiSimplu, OnlyTheExactLowerCaseValueForcesTheNativeWindow) {
  const std::pair<const char*, bool> cazuri[] = {
      {"simplu", true},   {"SIMPLU", false}, {"Simplu", false},
      {"simplu ", false}, {"", false},       {nullptr, false},
  };
  for (const auto& [valoare, simplu] : cazuri) {
    ScopedEnv env("NORVA_UI", valoare);
    EXPECT_EQ(uiSimplu(), simplu) << (valoare ? valoare : "(unset)");
  }
}

TEST(OptiuniFereastra, DeveloperToolsOnlyForExactlyOne) {
  const std::pair<const char*, bool> cazuri[] = {
      {"1", true},   {"true", false}, {"yes", false},   {"2", false},
      {" 1", false}, {"", false},     {nullptr, false},
  };
  for (const auto& [valoare, debug] : cazuri) {
    ScopedEnv env("NORVA_UI_DEBUG", valoare);
    // The empty screen is enough here, since the debug flag depends on the environment alone.
    EXPECT_EQ(optiuniFereastra({}).debug, debug) << (valoare ? valoare : "(unset)");
  }
}

TEST(OptiuniFereastra, ProfileUnderLocalAppDataElseTheUserCache) {
  // The expected path is built with the same path operators as the real one, so the test does not
  // depend on the platform's separator.
  const auto profil = [](const Path& baza) { return PathToUtf8(baza / "Norva" / "WebView2"); };
  {
    ScopedEnv local("LOCALAPPDATA", "/users/ana/local");
    EXPECT_EQ(optiuniFereastra({}).userDataFolder, profil(PathFromUtf8("/users/ana/local")));
  }
  // Which folder the system names is the platform's own rule, tested with the platform.
  ScopedEnv local("LOCALAPPDATA", nullptr);
  EXPECT_EQ(optiuniFereastra({}).userDataFolder, profil(platform::UserCacheFolder()));
}

TEST(OptiuniFereastra, TitlePlaceAndIcon) {
  const platform::Screen ecran{0, 0, 1366, 728, 96};
  const auto o = optiuniFereastra(ecran);
  EXPECT_EQ(o.title, "Norva");
  EXPECT_EQ(std::tie(o.left, o.top, o.width, o.height), std::make_tuple(107, 22, 1152, 684));
  // The hex escape ends before the P, which is no hex digit, so this compares the first six bytes
  // of the PNG signature.
  EXPECT_TRUE(o.iconPng.starts_with("\x89PNG\r\n"));
}

class PageFunctions : public ::testing::Test {
 protected:
  // The default options apply, so a call to norvaClose from this fixture would end the whole test
  // process.
  void SetUp() override { leagaFunctiile(shell, host); }

  Expected<std::string> call(std::string_view nume, std::string_view args = "[]") {
    for (const auto& [n, f] : shell.bindings) {
      if (n == nume) return f(args);
    }
    // An unknown name is recorded as a failure, and the empty string still lets the caller use
    // value().
    ADD_FAILURE() << "no binding " << nume;
    return "";
  }

  RecordingShell shell;
  // Declared after the shell and so destroyed before it: the host's destructor waits for a pending
  // push, which still uses the shell.
  webUI host{&shell, {.intarzierePush = 1ms}};
};

TEST_F(PageFunctions, BoundInThePagesOrder) {
  std::vector<std::string> nume;
  for (const auto& [n, f] : shell.bindings) nume.push_back(n);
  // The close test relies on this order too: it takes the last binding to be norvaClose.
  EXPECT_EQ(nume, (std::vector<std::string>{"norvaReady", "norvaPlay", "norvaRepair", "norvaAnswer",
                                            "norvaDrag", "norvaMin", "norvaClose"}));
}

TEST_F(PageFunctions, ReadyReturnsTheModel) {
  const auto initial = nlohmann::json::parse(call("norvaReady").value());
  EXPECT_EQ(initial["st"], "checking");
  EXPECT_EQ(initial["mode"], "LIVE");
  for (const char* nul : {"online", "news", "dlg"}) EXPECT_TRUE(initial[nul].is_null()) << nul;
  EXPECT_EQ(initial["another"], false);

  host.schimba([](modelUI& m) {
    m.st = "downloading";
    m.got = 43;
  });
  // norvaReady reads the model itself, so the change shows at once, whether or not its push has
  // gone out.
  EXPECT_EQ(call("norvaReady").value(), modelJSON(host.copie()));
}

TEST_F(PageFunctions, PlayAndRepairQueueTheirIntents) {
  EXPECT_EQ(call("norvaPlay").value(), "null");
  EXPECT_EQ(call("norvaRepair", "[1, \"extra\"]").value(), "null");  // extras are ignored
  EXPECT_EQ(host.asteaptaActiune(), kJoaca);
  EXPECT_EQ(host.asteaptaActiune(), kRepara);
}

TEST_F(PageFunctions, AnswerDecodesTheDialogIdAndTheAnswer) {
  Channel<bool> raspuns(1);
  // The dialog blocks until it is answered, so it gets a thread of its own. The channel has room
  // for one value, so that thread can finish before anyone receives.
  std::jthread intrebare([&] { raspuns.Send(host.dialog("Retry?", "", "Yes", "No")); });
  // An answer to an id that is not registered yet is ignored, and the question would then wait
  // forever. The dialog appears in the model under the same lock that registers its id, so seeing
  // it is enough.
  ASSERT_TRUE(testing::WaitUntil([&] { return host.copie().dlg.has_value(); }))
      << "the dialog never showed";

  for (const char* gresit : {"", "not json", "{}", "[]", "[1]", "[\"1\", false]", "[1, 0]",
                             "[1.5, false]", "[null, false]"}) {
    const auto r = call("norvaAnswer", gresit);
    ASSERT_FALSE(r) << gresit;
    EXPECT_NE(r.error().Message().find("norvaAnswer"), std::string::npos);
  }
  // The first dialog of a new host has id 1. The first accepted answer wins, and the malformed
  // calls that hold a boolean hold false, so one let through would turn the result to false.
  EXPECT_EQ(call("norvaAnswer", "[1, true]").value(), "null");
  EXPECT_TRUE(*raspuns.Receive());  // none of the malformed calls answered it
}

TEST_F(PageFunctions, DragAndMinimiseReachTheWindow) {
  EXPECT_EQ(call("norvaDrag").value(), "null");
  EXPECT_EQ(call("norvaMin").value(), "null");
  EXPECT_EQ(shell.Calls(), (std::vector<std::string>{"drag", "minimize"}));
}

// Says on stderr when it is asked to close, for a test in a child process.
class ClosingShell : public RecordingShell {
 public:
  void Close() override { std::fputs("the window closes\n", stderr); }
};

TEST(NorvaClose, ClosesTheWindowAndEndsTheProcessWithZero) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child exits with 3 if the binding answers anything but "null". Otherwise it blocks on a
  // channel nobody sends to, which keeps the shell and host alive while the spawned task closes
  // the window and ends the process. The pattern is matched against the child's stderr.
  EXPECT_EXIT(
      {
        ClosingShell shell;
        webUI host(&shell);
        leagaFunctiile(shell, host, {.pauzaIesire = 0ms});
        // The UI thread gets its answer at once; the end comes from a task of its own.
        if (shell.bindings.back().second("[]").value() != "null") std::_Exit(3);
        Channel<int>(0).Receive();
      },
      ::testing::ExitedWithCode(0), "^the window closes\n$");
}

}  // namespace
}  // namespace norva::launcher
