// The web view runtime's version as its updater registers it for the user: the registry
// key is written for the test and removed after it.
#include "platform/webview_runtime.h"

#include <gtest/gtest.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>

#include "base/win32.h"
#include "platform/win32/webview2_loader.h"

namespace norva::platform {
namespace {

constexpr wchar_t kClient[] =
    L"Software\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

// Without a loader of its own the program goes by the registered version; with one, the
// loader decides, and a version registered without the runtime's files is no runtime.
TEST(WebViewRuntimeWin32, TheUsersRegisteredVersionCountsUnlessEmptyOrZero) {
  // A computer with the runtime answers yes whatever this user's key says.
  if (WebViewRuntimeInstalled()) GTEST_SKIP() << "the web view runtime is installed here";
  struct Case {
    std::wstring pv;
    bool installed;
  };
  const Case cases[] = {{L"120.0.2210.91", true}, {L"0.0.0.0", false}, {L"", false}};
  for (const Case& c : cases) {
    const auto bytes = static_cast<DWORD>((c.pv.size() + 1) * sizeof(wchar_t));
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kClient, L"pv", REG_SZ, c.pv.c_str(), bytes),
              ERROR_SUCCESS);
    EXPECT_EQ(WebViewRuntimeInstalled(), c.installed && !win32::CarriesWebView2Loader())
        << FromUtf16(c.pv);
  }
  ASSERT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, kClient), ERROR_SUCCESS);
  EXPECT_FALSE(WebViewRuntimeInstalled());
}

}  // namespace
}  // namespace norva::platform
