#include "platform/webview_runtime.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// After <windows.h>, which it needs.
#include <objbase.h>

#include <string>
#include <string_view>

#include "platform/win32/webview2_loader.h"

namespace norva::platform {

namespace {

// The loader's answer for the installed runtime (no folder of a fixed version).
bool LoaderFindsVersion(const win32::WebView2Loader& loader) {
  LPWSTR version = nullptr;
  const HRESULT result = loader.browser_version(nullptr, &version);
  const bool found = SUCCEEDED(result) && version && *version;
  if (version) CoTaskMemFree(version);
  return found;
}

// The runtime's updater keeps the installed version as "pv" under its client key.
constexpr wchar_t kClient[] =
    L"Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

bool RegisteredVersion(HKEY root, std::wstring_view software) {
  const std::wstring key = std::wstring(software) + L"\\" + kClient;
  wchar_t version[64] = {};
  DWORD size = sizeof version;
  if (RegGetValueW(root, key.c_str(), L"pv", RRF_RT_REG_SZ, nullptr, version, &size) !=
      ERROR_SUCCESS) {
    return false;
  }
  const std::wstring_view text = version;
  return !text.empty() && text != L"0.0.0.0";
}

}  // namespace

bool WebViewRuntimeInstalled() {
  // A loader that cannot be placed or loaded leaves the runtime as unusable as a missing
  // one: the web window cannot be made without it.
  if (win32::CarriesWebView2Loader()) {
    const auto loader = win32::CarriedWebView2Loader();
    return loader && LoaderFindsVersion(**loader);
  }
  // Without a loader of its own the program can still tell whether the runtime's updater
  // installed it; the machine-wide runtime registers in the 32-bit view of the registry.
  return RegisteredVersion(HKEY_LOCAL_MACHINE, L"SOFTWARE\\WOW6432Node") ||
         RegisteredVersion(HKEY_CURRENT_USER, L"Software");
}

bool WebViewRuntimeProvisioned() {
  return true;
}

}  // namespace norva::platform
