// The web window on Windows against a browser of the test's own (testing/fake_webview2):
// the real window, its messages and the shell's COM handlers, with the browser's side
// played by the fake.
#include <gtest/gtest.h>

#include <array>
#include <thread>

#include "base/win32.h"
#include "platform/web_bridge.h"
#include "platform/win32/testing/fake_webview2.h"
#include "platform/win32/webview2_shell.h"

namespace norva::platform::win32 {
namespace {

using testing::FakeBrowser;

constexpr char kPage[] = "http://127.0.0.1:4567/0123456789abcdef01234567/index.html";

WebShell::Options placed(int left, int top, int width, int height) {
  WebShell::Options o;
  o.userDataFolder = "C:\\Users\\Ana\\AppData\\Local\\Norva\\WebView2";
  o.title = "Norva";
  o.left = left;
  o.top = top;
  o.width = width;
  o.height = height;
  return o;
}

const WebShell::Options kDesign = placed(320, 140, 1280, 760);

HWND webWindow() {
  return FindWindowW(kWebWindowClass, nullptr);
}

std::unique_ptr<WebShell> make(FakeBrowser& browser, const WebShell::Options& options = kDesign) {
  auto shell = CreateWebView2Shell(options, browser.creator());
  EXPECT_TRUE(shell) << (shell ? "" : shell.error().Message());
  return shell ? std::move(*shell) : nullptr;
}

TEST(WebView2Shell, MakesTheBrowserInItsWindowWithTheProfileAndDeveloperTools) {
  for (const bool debug : {false, true}) {
    FakeBrowser browser;
    WebShell::Options options = kDesign;
    options.debug = debug;
    options.background = 0x1A2B3C;
    auto shell = make(browser, options);
    ASSERT_TRUE(shell);
    EXPECT_EQ(browser.userDataFolder, L"C:\\Users\\Ana\\AppData\\Local\\Norva\\WebView2");
    EXPECT_EQ(browser.devTools, debug);
    // Until the page paints, the view shows the window's colour.
    EXPECT_EQ((std::array{browser.background.A, browser.background.R, browser.background.G,
                          browser.background.B}),
              (std::array<BYTE, 4>{255, 0x1A, 0x2B, 0x3C}));
    const HWND window = webWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(browser.parent, window);
    wchar_t title[16] = {};
    GetWindowTextW(window, title, 16);
    EXPECT_STREQ(title, L"Norva");
    // The browser fills the window and has the keyboard.
    RECT client{};
    GetClientRect(window, &client);
    EXPECT_TRUE(EqualRect(&browser.bounds, &client));
    EXPECT_GE(browser.focusMoves, 1);
    const int moves = browser.focusMoves;
    SendMessageW(window, WM_SETFOCUS, 0, 0);
    EXPECT_EQ(browser.focusMoves, moves + 1);
    // The bridge is in every document before the page's own scripts.
    ASSERT_EQ(browser.documentScripts.size(), 1u);
    EXPECT_EQ(browser.documentScripts[0],
              ToUtf16(BridgeScript("(message) => window.chrome.webview.postMessage(message)")));
    shell->Destroy();
    EXPECT_EQ(webWindow(), nullptr);
    EXPECT_TRUE(browser.closed);
  }
}

TEST(WebView2Shell, BecomesABorderlessPopupCentredInTheWorkArea) {
  // The places that the launcher computes for 1920 × 1040 and 1366 × 728 at 96 DPI and
  // for 2560 × 1400 at 144 DPI.
  for (const auto& options : {kDesign, placed(107, 22, 1152, 684), placed(320, 130, 1920, 1140)}) {
    FakeBrowser browser;
    auto shell = make(browser, options);
    ASSERT_TRUE(shell);
    const HWND window = webWindow();
    // The system keeps top-level windows clipping their siblings whatever they ask.
    EXPECT_EQ(GetWindowLongPtrW(window, GWL_STYLE) & ~WS_CLIPSIBLINGS, kWebWindowStyle);
    EXPECT_TRUE(IsWindowVisible(window));
    RECT place{};
    GetWindowRect(window, &place);
    EXPECT_EQ(std::tie(place.left, place.top, place.right, place.bottom),
              std::make_tuple(options.left, options.top, options.left + options.width,
                              options.top + options.height))
        << options.width << "x" << options.height;
  }
}

TEST(WebView2Shell, AFailedBrowserLeavesNoWindow) {
  const std::pair<const char*, FakeBrowser::Plan> cases[] = {
      {"the environment cannot be started", {.start = E_FAIL}},
      {"the environment fails", {.environment = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)}},
      {"the controller fails", {.controller = E_ACCESSDENIED}},
  };
  for (const auto& [what, plan] : cases) {
    FakeBrowser browser(plan);
    auto shell = CreateWebView2Shell(kDesign, browser.creator());
    EXPECT_FALSE(shell) << what;
    EXPECT_EQ(webWindow(), nullptr) << what;
  }
}

class Page : public ::testing::Test {
 protected:
  void SetUp() override {
    shell = make(browser);
    ASSERT_TRUE(shell);
    shell->Bind("norvaReady", [](std::string_view) -> Expected<std::string> {
      return R"({"st":"checking","mode":"LIVE"})";
    });
    shell->Bind("norvaAnswer", [this](std::string_view args) -> Expected<std::string> {
      answered = std::string(args);
      return std::unexpected(Error::New("no such dialog"));
    });
    shell->Navigate(kPage);
  }

  FakeBrowser browser;
  std::unique_ptr<WebShell> shell;
  std::string answered;
};

TEST_F(Page, BindsEachFunctionIntoEveryDocumentAndNavigates) {
  EXPECT_EQ(browser.documentScripts, (std::vector<std::wstring>{
                                         browser.documentScripts[0],
                                         ToUtf16(BindScript("norvaReady")),
                                         ToUtf16(BindScript("norvaAnswer")),
                                     }));
  EXPECT_EQ(browser.navigations, std::vector<std::wstring>{ToUtf16(kPage)});
}

TEST_F(Page, ACallIsAnsweredWithTheFunctionsJsonOrItsError) {
  browser.post(ToUtf16(kPage), LR"([7,"norvaReady","[]"])");
  browser.post(ToUtf16(kPage), LR"([8,"norvaAnswer","[3,true]"])");
  browser.post(ToUtf16(kPage), LR"([9,"norvaNothing","[]"])");
  EXPECT_EQ(answered, "[3,true]");
  EXPECT_EQ(browser.executed,
            (std::vector<std::wstring>{
                ToUtf16(SettleScript(7, R"({"st":"checking","mode":"LIVE"})")),
                ToUtf16(SettleScript(8, std::unexpected(Error::New("no such dialog")))),
                ToUtf16(SettleScript(9, std::unexpected(Error::New("no function norvaNothing")))),
            }));
}

TEST_F(Page, OnlyTheLaunchersOwnPageMayCall) {
  for (const wchar_t* source : {L"http://127.0.0.1:4567/ffffffffffffffffffffffff/index.html",
                                L"http://127.0.0.1:4568/0123456789abcdef01234567/index.html",
                                L"https://example.com/", L""}) {
    browser.post(source, LR"([1,"norvaReady","[]"])");
  }
  // Nor is anything but a call of the bridge answered.
  for (const wchar_t* json : {L"\"norvaReady\"", L"[1,\"norvaReady\"]",
                              L"[\"1\",\"norvaReady\",\"[]\"]", L"{}", L"not json"}) {
    browser.post(ToUtf16(kPage), json);
  }
  EXPECT_TRUE(browser.executed.empty());
}

TEST_F(Page, TheViewNeverLeavesThePagesFolder) {
  EXPECT_EQ(browser.source, ToUtf16(kPage));
  EXPECT_FALSE(browser.externalDrop);
  const std::wstring demo = L"http://127.0.0.1:4567/0123456789abcdef01234567/index.html?demo";
  EXPECT_TRUE(browser.navigate(demo));
  // Wherever a link, a script, a frame or a dropped file or address would take it.
  for (const wchar_t* away : {
           L"http://127.0.0.1:4567/ffffffffffffffffffffffff/index.html",
           L"http://127.0.0.1:4568/0123456789abcdef01234567/index.html",
           L"http://127.0.0.1:4567/0123456789abcdef01234567x/index.html",
           L"http://127.0.0.1:4567@example.com/0123456789abcdef01234567/index.html",
           L"https://example.com/",
           L"file:///C:/Users/Ana/Downloads/page.html",
           L"about:blank",
           L"",
       }) {
    EXPECT_FALSE(browser.navigate(away)) << away;
    EXPECT_FALSE(browser.navigate(away, /*frame=*/true)) << away;
    EXPECT_FALSE(browser.openWindow(away)) << away;
  }
  // No window of its own even for the page.
  EXPECT_FALSE(browser.openWindow(ToUtf16(kPage)));
  EXPECT_EQ(browser.source, demo);
}

TEST_F(Page, ScriptsReachOnlyThePage) {
  // Should the view ever show anything else, the model and the answers are not given to it.
  browser.source = L"https://example.com/";
  shell->Eval("norva.set({})");
  EXPECT_TRUE(browser.executed.empty());
  browser.source = ToUtf16(kPage);
  shell->Eval("norva.set({})");
  EXPECT_EQ(browser.executed, std::vector<std::wstring>{L"norva.set({})"});
}

TEST_F(Page, WorkDispatchedFromAnotherTaskRunsOnTheWindowsThread) {
  const DWORD ui = GetCurrentThreadId();
  DWORD ran_on = 0;
  std::jthread other([&] {
    shell->Dispatch([&] {
      ran_on = GetCurrentThreadId();
      shell->Eval("norva.set({})");
    });
    shell->Dispatch([&] { shell->Destroy(); });
  });
  // Ends when the window is gone.
  shell->Run();
  EXPECT_EQ(ran_on, ui);
  EXPECT_EQ(browser.executed, std::vector<std::wstring>{L"norva.set({})"});
  EXPECT_TRUE(browser.closed);
  EXPECT_EQ(webWindow(), nullptr);
}

TEST_F(Page, ClosingTheWindowEndsTheLoop) {
  shell->Close();
  shell->Run();
  EXPECT_TRUE(browser.closed);
  EXPECT_EQ(webWindow(), nullptr);
  // Afterwards nothing reaches the browser any more.
  shell->Dispatch([&] { shell->Eval("late()"); });
  shell->Eval("late()");
  shell->Navigate(kPage);
  EXPECT_TRUE(browser.executed.empty());
  EXPECT_EQ(browser.navigations.size(), 1u);
}

TEST(WebView2Shell, TheScreenIsReadPerMonitorAware) {
  const Screen screen = PrimaryScreen();
  // Version 2 of it, which is all the shell asks for, reports as this.
  EXPECT_EQ(GetAwarenessFromDpiAwarenessContext(GetThreadDpiAwarenessContext()),
            DPI_AWARENESS_PER_MONITOR_AWARE);
  RECT work{};
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
  EXPECT_EQ(std::tie(screen.left, screen.top, screen.width, screen.height),
            std::make_tuple(work.left, work.top, work.right - work.left, work.bottom - work.top));
  EXPECT_EQ(screen.dpi, static_cast<int>(GetDpiForSystem()));
}

}  // namespace
}  // namespace norva::platform::win32
