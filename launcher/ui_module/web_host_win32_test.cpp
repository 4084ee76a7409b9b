// The web host on the Windows web window, with the browser played by a fake behind the
// WebView2 SDK's interfaces: the page's calls reach the host, and the model's pushes reach
// the page from the push timer's task through the window's thread.
#include <gtest/gtest.h>

#include <thread>

#include "base/context.h"
#include "base/sync.h"
#include "base/win32.h"
#include "launcher/ui_module/prezentare.h"
#include "launcher/ui_module/web_host.h"
#include "launcher/ui_module/web_ui.h"
#include "platform/web_bridge.h"
#include "platform/win32/testing/fake_webview2.h"

using namespace std::chrono_literals;

namespace norva::launcher {
namespace {

constexpr char kPage[] = "http://127.0.0.1:4567/0123456789abcdef01234567/index.html";

TEST(WebHostWin32, ThePageCallsTheHostAndGetsTheModelsPushes) {
  // The window, its browser and its loop on a thread of their own, as on the main thread.
  std::jthread ui([] {
    platform::win32::testing::FakeBrowser browser;
    auto made = platform::win32::CreateWebView2Shell(optiuniFereastra({0, 0, 1920, 1040, 96}),
                                                     browser.creator());
    ASSERT_TRUE(made) << made.error().Message();
    platform::WebShell& shell = **made;
    webUI host(&shell, {.intarzierePush = 1ms});
    leagaFunctiile(shell, host);
    shell.Navigate(kPage);

    browser.post(ToUtf16(kPage), LR"([1,"norvaReady","[]"])");
    EXPECT_EQ(browser.executed.back(), ToUtf16(platform::SettleScript(1, modelJSON(host.copie()))));
    browser.post(ToUtf16(kPage), LR"([2,"norvaRepair","[]"])");
    EXPECT_EQ(host.asteaptaActiune(), kRepara);

    // The first push that carries the change ends the run.
    browser.onExecute = [&](const std::wstring& script) {
      if (script.find(L"\"st\":\"downloading\"") != std::wstring::npos) shell.Destroy();
    };
    std::jthread worker([&] { host.schimba([](modelUI& m) { m.st = "downloading"; }); });
    Channel<bool> ended(1);
    std::jthread watchdog([&] {
      if (ended.Receive(WithTimeout(Background(), 60s))) return;
      shell.Dispatch([&] {
        ADD_FAILURE() << "no push reached the page in 60 s";
        shell.Destroy();
      });
    });
    shell.Run();
    ended.Send(true);
    const std::wstring pushed = browser.executed.back();
    EXPECT_TRUE(pushed.starts_with(L"window.norva && norva.set({")) << FromUtf16(pushed);
  });
}

}  // namespace
}  // namespace norva::launcher
