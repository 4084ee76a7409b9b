// A browser of the tests' own behind the WebView2 SDK's interfaces (environment,
// controller, view, settings, web messages), compiled against the SDK's WebView2.h, so
// that the shell calls it through the same interface layouts as the real runtime. It
// records what the shell asks for and plays the browser's side: its answers arrive later,
// through the UI thread's messages, as the runtime's do.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/win32/webview2_shell.h"

namespace norva::platform::win32::testing {

class FakeBrowser {
 public:
  // How the browser answers: each step fails with its HRESULT unless it is S_OK.
  struct Plan {
    HRESULT start = S_OK;        // the call that starts making the environment
    HRESULT environment = S_OK;  // the environment's completion
    HRESULT controller = S_OK;   // the controller's completion
  };

  FakeBrowser();
  explicit FakeBrowser(Plan plan);
  ~FakeBrowser();
  FakeBrowser(const FakeBrowser&) = delete;
  FakeBrowser& operator=(const FakeBrowser&) = delete;

  // The seam for CreateWebView2Shell. The browser must outlive the shell.
  CreateEnvironment creator();

  // The page at `source` posts `json` (as window.chrome.webview.postMessage would); the
  // shell's handler runs at once, on this thread.
  void post(const std::wstring& source, const std::wstring& json);
  // A navigation of the view (or of a frame in its page) to `uri` begins, as a link, a
  // script or a dropped address starts one; the shell's handlers run at once. True when it
  // was let go on: the view then shows `uri` (a frame's navigation leaves it as it was).
  bool navigate(const std::wstring& uri, bool frame = false);
  // The page asks for a window of its own showing `uri` (window.open, a link's target).
  // True when one would open: the shell neither handled the request nor gave it a view.
  bool openWindow(const std::wstring& uri);

  // What the shell did.
  std::wstring userDataFolder;
  HWND parent = nullptr;
  bool devTools = true;                               // the runtime's default
  COREWEBVIEW2_COLOR background{255, 255, 255, 255};  // the view's default colour: white
  RECT bounds{};
  int focusMoves = 0;
  bool closed = false;
  bool externalDrop = true;  // the runtime's default
  std::wstring source;       // the address the view shows; a navigation let go on sets it
  std::vector<std::wstring> documentScripts;  // AddScriptToExecuteOnDocumentCreated
  std::vector<std::wstring> navigations;
  std::vector<std::wstring> executed;  // ExecuteScript
  // Called with each script that the shell executes, once it is recorded.
  std::function<void(const std::wstring&)> onExecute;

 private:
  class Environment;
  class Controller;
  class View;
  class Settings;
  class Message;
  class NavigationArgs;
  class NewWindowArgs;

  HRESULT start(const std::wstring& folder,
                ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done);

  const Plan plan_;
  Environment* environment_;
  Controller* controller_;
  View* view_;
  Settings* settings_;
  ICoreWebView2WebMessageReceivedEventHandler* received_ = nullptr;
  ICoreWebView2NavigationStartingEventHandler* navigationStarting_ = nullptr;
  ICoreWebView2NavigationStartingEventHandler* frameNavigationStarting_ = nullptr;
  ICoreWebView2NewWindowRequestedEventHandler* newWindowRequested_ = nullptr;
};

}  // namespace norva::platform::win32::testing
