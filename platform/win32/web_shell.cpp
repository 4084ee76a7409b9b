// The web window on Windows: a top-level window of the class "webview" that hosts one
// WebView2 controller. The page's bound functions travel as web messages; the answers go
// back as scripts evaluated in the page.
#include "platform/web_shell.h"

#include <wrl/client.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <type_traits>

#include "base/win32.h"
#include "platform/web_bridge.h"
#include "platform/webview_runtime.h"
#include "platform/win32/procs.h"
#include "platform/win32/webview2_loader.h"
#include "platform/win32/webview2_shell.h"

namespace norva::platform {
namespace win32 {
namespace {

using Microsoft::WRL::ComPtr;

// Work handed over from other threads.
constexpr UINT kDispatch = WM_APP + 1;

// A COM handler of one of the SDK's callback interfaces, calling `fn` with the arguments
// of its Invoke.
template <typename Interface, const IID& kIid, typename... Args>
class Handler final : public Interface {
 public:
  explicit Handler(std::function<HRESULT(Args...)> fn) : fn_(std::move(fn)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, kIid)) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    *out = static_cast<Interface*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return fn_(args...); }

 private:
  std::function<HRESULT(Args...)> fn_;
  std::atomic<ULONG> references_{1};
};

// Each holds its own first reference: handed to the SDK, which takes its own, and then
// released by the ComPtr that received it.
template <typename Interface, const IID& kIid, typename... Args>
ComPtr<Interface> MakeHandler(std::type_identity_t<std::function<HRESULT(Args...)>> fn) {
  ComPtr<Interface> handler;
  handler.Attach(new Handler<Interface, kIid, Args...>(std::move(fn)));
  return handler;
}

using EnvironmentDone = ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler;
using ControllerDone = ICoreWebView2CreateCoreWebView2ControllerCompletedHandler;
using MessageReceived = ICoreWebView2WebMessageReceivedEventHandler;
using NavigationStarting = ICoreWebView2NavigationStartingEventHandler;
using NewWindowRequested = ICoreWebView2NewWindowRequestedEventHandler;

// Text that the browser hands out and the caller frees.
std::string TakeText(LPWSTR text) {
  std::string utf8 = text ? FromUtf16(text) : std::string();
  CoTaskMemFree(text);
  return utf8;
}

class WebView2Shell final : public WebShell {
 public:
  explicit WebView2Shell(const Options& options) : options_(options) {}
  ~WebView2Shell() override;

  // Makes the window and starts making its browser.
  Error create(const CreateEnvironment& create_environment);

  void Bind(std::string_view name, Binding fn) override;
  void Navigate(std::string_view url) override;
  void Eval(std::string_view script) override;
  void Dispatch(std::function<void()> fn) override;
  void SetTitle(std::string_view title) override;
  void Minimize() override;
  void StartDrag() override;
  void Close() override;
  void Destroy() override;
  void Run() override;

  // For ObjectWindowProcedure.
  void adopt(HWND hwnd) {
    hwnd_ = hwnd;
    dispatchTo_ = hwnd;
  }
  LRESULT handle(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

 private:
  enum class Browser { kComing, kReady, kFailed };

  HRESULT environmentMade(HRESULT result, ICoreWebView2Environment* environment);
  HRESULT controllerMade(HRESULT result, ICoreWebView2Controller* controller);
  HRESULT messageReceived(ICoreWebView2WebMessageReceivedEventArgs* args);
  HRESULT navigationStarting(ICoreWebView2NavigationStartingEventArgs* args);
  void keepToPage();
  // The view shows a document from the folder of the page it was sent to.
  bool onPage() const;
  void fitBrowser();
  void focusBrowser();
  void runDispatched();

  const Options options_;
  HWND hwnd_ = nullptr;
  bool gone_ = false;  // the window was destroyed; like everything here, on the UI thread
  Browser browser_ = Browser::kComing;
  HRESULT failure_ = S_OK;
  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> view_;
  BoundFunctions bindings_;
  std::string pageFolder_;

  std::mutex dispatchMu_;
  std::deque<std::function<void()>> dispatched_;  // guarded by dispatchMu_
  std::atomic<HWND> dispatchTo_{nullptr};         // null once the window is gone
};

WebView2Shell::~WebView2Shell() {
  Destroy();
}

Error WebView2Shell::create(const CreateEnvironment& create_environment) {
  // The browser's objects live in a single-threaded apartment on this thread.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(com)) return Win32Error("cannot start COM on the window's thread", com);
  const HMODULE module = pGetModuleHandleW(nullptr);
  RegisterObjectWindowClass<WebView2Shell>(module, kWebWindowClass);
  // Centred on the screen until the browser is there; then the popup style and its place
  // in the work area.
  const int x = (pGetSystemMetrics(SM_CXSCREEN) - options_.width) / 2;
  const int y = (pGetSystemMetrics(SM_CYSCREEN) - options_.height) / 2;
  if (!pCreateWindowExW(0, kWebWindowClass, ToUtf16(options_.title).c_str(), WS_OVERLAPPEDWINDOW, x,
                        y, options_.width, options_.height, nullptr, nullptr, module, this)) {
    return LastWin32Error("cannot make the web window");
  }
  auto done =
      MakeHandler<EnvironmentDone, IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                  HRESULT, ICoreWebView2Environment*>(
          [this](HRESULT result, ICoreWebView2Environment* environment) {
            return environmentMade(result, environment);
          });
  const HRESULT started = create_environment(ToUtf16(options_.userDataFolder), done.Get());
  if (FAILED(started)) {
    browser_ = Browser::kFailed;
    failure_ = started;
  }
  // The browser answers through this thread's messages.
  MSG message;
  while (browser_ == Browser::kComing && !gone_ && pGetMessageW(&message, nullptr, 0, 0) > 0) {
    pTranslateMessage(&message);
    pDispatchMessageW(&message);
  }
  if (browser_ != Browser::kReady) {
    const Error failed = browser_ == Browser::kFailed
                             ? Win32Error("the web view could not be made", failure_)
                             : Error::New("the web window closed before its web view was made");
    Destroy();
    return failed;
  }
  // Shown first, so that the system maps it; the new style keeps it visible.
  pShowWindow(hwnd_, SW_SHOW);
  pSetWindowLongPtrW(hwnd_, GWL_STYLE, kWebWindowStyle);
  pSetWindowPos(hwnd_, nullptr, options_.left, options_.top, options_.width, options_.height,
                SWP_NOZORDER | SWP_FRAMECHANGED);
  fitBrowser();
  focusBrowser();
  return {};
}

HRESULT WebView2Shell::environmentMade(HRESULT result, ICoreWebView2Environment* environment) {
  if (gone_ || browser_ != Browser::kComing) return S_OK;
  if (FAILED(result) || !environment) {
    browser_ = Browser::kFailed;
    failure_ = FAILED(result) ? result : E_UNEXPECTED;
    return S_OK;
  }
  auto done =
      MakeHandler<ControllerDone, IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                  HRESULT, ICoreWebView2Controller*>(
          [this](HRESULT result, ICoreWebView2Controller* controller) {
            return controllerMade(result, controller);
          });
  const HRESULT started = environment->CreateCoreWebView2Controller(hwnd_, done.Get());
  if (FAILED(started)) {
    browser_ = Browser::kFailed;
    failure_ = started;
  }
  return S_OK;
}

HRESULT WebView2Shell::controllerMade(HRESULT result, ICoreWebView2Controller* controller) {
  if (gone_ || browser_ != Browser::kComing) {
    if (SUCCEEDED(result) && controller) controller->Close();
    return S_OK;
  }
  ComPtr<ICoreWebView2> view;
  ComPtr<ICoreWebView2Settings> settings;
  if (SUCCEEDED(result) && controller) {
    result = controller->get_CoreWebView2(&view);
    if (SUCCEEDED(result) && !view) result = E_UNEXPECTED;
    if (SUCCEEDED(result)) result = view->get_Settings(&settings);
    if (SUCCEEDED(result) && !settings) result = E_UNEXPECTED;
  } else if (SUCCEEDED(result)) {
    result = E_UNEXPECTED;
  }
  if (FAILED(result)) {
    if (controller) controller->Close();
    browser_ = Browser::kFailed;
    failure_ = result;
    return S_OK;
  }
  controller_ = controller;
  view_ = view;
  settings->put_AreDevToolsEnabled(options_.debug ? TRUE : FALSE);
  // The view shows the window's colour until the page paints, not a white flash. Runtimes
  // too old to know the colour keep their white.
  ComPtr<ICoreWebView2Controller2> controller2;
  if (SUCCEEDED(controller->QueryInterface(IID_ICoreWebView2Controller2,
                                           reinterpret_cast<void**>(controller2.GetAddressOf())))) {
    const std::uint32_t rgb = options_.background;
    (void)controller2->put_DefaultBackgroundColor(
        {255, static_cast<BYTE>(rgb >> 16), static_cast<BYTE>(rgb >> 8), static_cast<BYTE>(rgb)});
  }
  auto received = MakeHandler<MessageReceived, IID_ICoreWebView2WebMessageReceivedEventHandler,
                              ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs*>(
      [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
        return messageReceived(args);
      });
  EventRegistrationToken token;
  view_->add_WebMessageReceived(received.Get(), &token);
  keepToPage();
  const std::string bridge =
      BridgeScript("(message) => window.chrome.webview.postMessage(message)");
  view_->AddScriptToExecuteOnDocumentCreated(ToUtf16(bridge).c_str(), nullptr);
  browser_ = Browser::kReady;
  return S_OK;
}

// The window is the page's alone: the view never leaves the page's folder, whoever asks (a
// link, a script, a frame, a dropped file or address), and opens no other windows.
void WebView2Shell::keepToPage() {
  auto starting = MakeHandler<NavigationStarting, IID_ICoreWebView2NavigationStartingEventHandler,
                              ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*>(
      [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
        return navigationStarting(args);
      });
  EventRegistrationToken token;
  view_->add_NavigationStarting(starting.Get(), &token);
  view_->add_FrameNavigationStarting(starting.Get(), &token);
  auto newWindow = MakeHandler<NewWindowRequested, IID_ICoreWebView2NewWindowRequestedEventHandler,
                               ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs*>(
      [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
        return args->put_Handled(TRUE);  // and given no window: nothing opens
      });
  view_->add_NewWindowRequested(newWindow.Get(), &token);
  // Runtimes too old to have the setting still cancel the navigation a drop starts.
  ComPtr<ICoreWebView2Controller4> controller4;
  if (SUCCEEDED(controller_->QueryInterface(
          IID_ICoreWebView2Controller4, reinterpret_cast<void**>(controller4.GetAddressOf())))) {
    (void)controller4->put_AllowExternalDrop(FALSE);
  }
}

HRESULT WebView2Shell::navigationStarting(ICoreWebView2NavigationStartingEventArgs* args) {
  LPWSTR uri = nullptr;
  const std::string to = SUCCEEDED(args->get_Uri(&uri)) ? TakeText(uri) : "";
  if (!FromPageFolder(to, pageFolder_)) args->put_Cancel(TRUE);
  return S_OK;
}

bool WebView2Shell::onPage() const {
  LPWSTR source = nullptr;
  return view_ && SUCCEEDED(view_->get_Source(&source)) &&
         FromPageFolder(TakeText(source), pageFolder_);
}

HRESULT WebView2Shell::messageReceived(ICoreWebView2WebMessageReceivedEventArgs* args) {
  LPWSTR source = nullptr, json = nullptr;
  const std::string from = SUCCEEDED(args->get_Source(&source)) ? TakeText(source) : "";
  if (!FromPageFolder(from, pageFolder_)) return S_OK;
  if (FAILED(args->get_WebMessageAsJson(&json))) return S_OK;
  const auto call = ParseBridgeCall(TakeText(json));
  if (!call) return S_OK;
  Eval(SettleScript(call->id, bindings_.Call(call->name, call->args)));
  return S_OK;
}

void WebView2Shell::Bind(std::string_view name, Binding fn) {
  if (view_) view_->AddScriptToExecuteOnDocumentCreated(ToUtf16(BindScript(name)).c_str(), nullptr);
  bindings_.Add(name, std::move(fn));
}

void WebView2Shell::Navigate(std::string_view url) {
  if (gone_ || !view_) return;
  pageFolder_ = PageFolder(url);
  view_->Navigate(ToUtf16(url).c_str());
}

// Only the page itself gets the launcher's scripts and what they carry.
void WebView2Shell::Eval(std::string_view script) {
  if (gone_ || !onPage()) return;
  view_->ExecuteScript(ToUtf16(script).c_str(), nullptr);
}

void WebView2Shell::Dispatch(std::function<void()> fn) {
  const HWND to = dispatchTo_.load();
  if (!to) return;
  {
    std::lock_guard lock(dispatchMu_);
    dispatched_.push_back(std::move(fn));
  }
  // A window that is gone meanwhile refuses the message; its work is then dropped with it.
  pPostMessageW(to, kDispatch, 0, 0);
}

void WebView2Shell::runDispatched() {
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard lock(dispatchMu_);
      if (dispatched_.empty()) return;
      fn = std::move(dispatched_.front());
      dispatched_.pop_front();
    }
    fn();
  }
}

void WebView2Shell::SetTitle(std::string_view title) {
  if (!gone_) pSetWindowTextW(hwnd_, ToUtf16(title).c_str());
}

void WebView2Shell::Minimize() {
  if (!gone_) pShowWindow(hwnd_, SW_MINIMIZE);
}

void WebView2Shell::StartDrag() {
  if (gone_) return;
  POINT cursor;
  if (!pGetCursorPos(&cursor)) return;
  // The page asks on its button press: the system then moves the window with the mouse as
  // if its caption were dragged.
  pReleaseCapture();
  const LPARAM at = static_cast<LPARAM>((cursor.x & 0xFFFF) | ((cursor.y & 0xFFFF) << 16));
  pPostMessageW(hwnd_, WM_NCLBUTTONDOWN, HTCAPTION, at);
}

void WebView2Shell::Close() {
  if (!gone_) pPostMessageW(hwnd_, WM_CLOSE, 0, 0);
}

void WebView2Shell::Destroy() {
  if (!gone_ && hwnd_) pDestroyWindow(hwnd_);
}

void WebView2Shell::Run() {
  MSG message;
  while (!gone_ && pGetMessageW(&message, nullptr, 0, 0) > 0) {
    pTranslateMessage(&message);
    pDispatchMessageW(&message);
  }
}

void WebView2Shell::fitBrowser() {
  RECT client{};
  if (controller_ && pGetClientRect(hwnd_, &client)) controller_->put_Bounds(client);
}

void WebView2Shell::focusBrowser() {
  if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

LRESULT WebView2Shell::handle(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case kDispatch:
      runDispatched();
      return 0;
    case WM_SIZE:
      fitBrowser();
      break;
    case WM_SETFOCUS:
      focusBrowser();
      return 0;
    case WM_DESTROY:
      dispatchTo_ = nullptr;
      if (controller_) controller_->Close();
      controller_.Reset();
      view_.Reset();
      // The loops that wait on this window end here; a quit message would end the next
      // window's loop too.
      gone_ = true;
      pSetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      return 0;
  }
  return pDefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace

Expected<std::unique_ptr<WebShell>> CreateWebView2Shell(const WebShell::Options& options,
                                                        const CreateEnvironment& create) {
  auto shell = std::make_unique<WebView2Shell>(options);
  if (Error err = shell->create(create)) return std::unexpected(err);
  return shell;
}

}  // namespace win32

Expected<std::unique_ptr<WebShell>> CreateWebShell(const WebShell::Options& options) {
  auto loader = win32::CarriedWebView2Loader();
  if (!loader) return std::unexpected(loader.error());
  const auto create = (*loader)->create_environment;
  return win32::CreateWebView2Shell(
      options, [create](const std::wstring& folder,
                        ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
        return create(nullptr, folder.c_str(), nullptr, done);
      });
}

bool WebViewAvailable() {
  return WebViewRuntimeInstalled();
}

Screen PrimaryScreen() {
  // The window is drawn at the screen's own DPI; asked only once the web window is
  // chosen, so that the native window keeps the system's default handling.
  win32::pSetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  Screen screen;
  if (win32::pGetDpiForSystem) {
    if (const UINT dpi = win32::pGetDpiForSystem()) screen.dpi = static_cast<int>(dpi);
  }
  RECT work{};
  if (win32::pSystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0)) {
    screen.left = work.left;
    screen.top = work.top;
    screen.width = work.right - work.left;
    screen.height = work.bottom - work.top;
  }
  return screen;
}

}  // namespace norva::platform
