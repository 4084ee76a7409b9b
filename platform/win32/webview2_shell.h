// The web window on Windows, with its one seam: the function that makes the WebView2
// environment. The program passes the carried loader's; tests pass a browser of their own
// that implements the SDK's interfaces.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/web_shell.h"
#include "platform/win32/procs.h"
// After <windows.h> (through procs.h), which it needs.
#include <WebView2.h>

namespace norva::platform::win32 {

// Starts making the environment for `userDataFolder`; `done` is called on the UI thread
// when it is made or has failed, unless the call itself fails.
using CreateEnvironment =
    std::function<HRESULT(const std::wstring& userDataFolder,
                          ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done)>;

// The class of the shell's top-level window.
inline constexpr wchar_t kWebWindowClass[] = L"webview";
// The web window's style once made: WS_POPUP, WS_VISIBLE, WS_CLIPCHILDREN, WS_SYSMENU and
// WS_MINIMIZEBOX: no caption and no border, but the taskbar button still minimises and
// restores it, and Alt+F4 closes it.
inline constexpr LONG_PTR kWebWindowStyle = 0x920A0000;

// Makes the window and its browser on the calling (UI) thread, running its messages until
// the browser is there or has failed; on failure no window is left.
Expected<std::unique_ptr<WebShell>> CreateWebView2Shell(const WebShell::Options& options,
                                                        const CreateEnvironment& create);

}  // namespace norva::platform::win32
