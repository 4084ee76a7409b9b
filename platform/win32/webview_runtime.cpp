#include "platform/webview_runtime.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// After <windows.h>, which it needs.
#include <objbase.h>

#include <string>
#include <string_view>

#include "platform/win32/procs.h"

namespace norva::platform {

namespace {

// The runtime's loader is not part of the system: found by name, beside the program or on
// the system path, when it is there at all.
win32::Library loader{L"WebView2Loader.dll"};
win32::Proc<HRESULT(PCWSTR, LPWSTR*)> pGetAvailableCoreWebView2BrowserVersionString{
    loader, "GetAvailableCoreWebView2BrowserVersionString"};

// The loader's answer for the installed runtime (no folder of a fixed version).
bool LoaderFindsVersion() {
  LPWSTR version = nullptr;
  const HRESULT result = pGetAvailableCoreWebView2BrowserVersionString(nullptr, &version);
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
  if (pGetAvailableCoreWebView2BrowserVersionString) return LoaderFindsVersion();
  // The machine-wide runtime registers in the 32-bit view of the registry.
  return RegisteredVersion(HKEY_LOCAL_MACHINE, L"SOFTWARE\\WOW6432Node") ||
         RegisteredVersion(HKEY_CURRENT_USER, L"Software");
}

bool WebViewRuntimeProvisioned() {
  return true;
}

}  // namespace norva::platform
