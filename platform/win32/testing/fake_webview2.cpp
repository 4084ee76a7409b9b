/*
 * Plays a WebView2 browser for tests behind the SDK's COM interfaces. The shell gets the
 * environment, then the controller, through completions posted to the thread's message loop, and
 * the view and settings directly; a failing step of the plan ends the chain there. These four
 * parts keep no state of their own: what the shell sets or asks for lands in FakeBrowser's fields,
 * and its event handlers in one slot per event. navigate, openWindow and post invoke those
 * handlers at once. Completions need a running message loop, and the browser must still exist when
 * they are dispatched.
 */
#include "platform/win32/testing/fake_webview2.h"

#include <functional>
#include <type_traits>
#include <utility>

namespace norva::platform::win32::testing {

namespace {

// Owned by the browser: references are counted by nobody.
template <typename Interface, const IID& kIid>
class Unowned : public Interface {
 public:
  // Answers for IUnknown and for the one interface named in the template, with the same pointer,
  // and adds no reference because none are counted. A refusal sets `out` to null, as COM asks.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, kIid)) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    *out = static_cast<Interface*>(this);
    return S_OK;
  }
  // The count never moves, so no Release can delete the object. That lets the event arguments live
  // on the stack and leaves the four parts for the browser's destructor to delete.
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
};

// Text handed to the caller, who frees it.
LPWSTR Handed(const std::wstring& text) {
  // COM callers free returned strings with CoTaskMemFree, so the copy has to come from the
  // matching allocator. One unit is added for the null: "ab" takes (2 + 1) * 2 = 6 bytes.
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  text.copy(copy, text.size());
  // wstring::copy writes no terminator.
  copy[text.size()] = L'\0';
  return copy;
}

// Runs `fn` later on this thread, from its message loop, as the runtime answers.
constexpr UINT kLater = WM_APP + 7;

// Takes over the function that Later put on the heap: `lparam` is its address. It is run once and
// deleted only afterwards, so that its captures stay alive while it runs.
LRESULT CALLBACK LaterProcedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // The messages sent while the window is being created also come through here. They need the
  // default handling, since answering WM_NCCREATE with 0 would make the creation fail.
  if (message != kLater) return DefWindowProcW(hwnd, message, wparam, lparam);
  auto* fn = reinterpret_cast<std::function<void()>*>(lparam);
  (*fn)();
  delete fn;
  return 0;
}

// Made on first use and then kept; the static also keeps the class from being registered twice.
// HWND_MESSAGE makes it a message-only window, which is never shown. Its messages go to the thread
// that created it, so the first call must come from the thread whose message loop is to run the
// answers.
HWND LaterWindow() {
  static const HWND window = [] {
    WNDCLASSEXW c{};
    c.cbSize = sizeof c;
    c.lpfnWndProc = LaterProcedure;
    c.hInstance = GetModuleHandleW(nullptr);
    c.lpszClassName = L"FakeBrowserLater";
    RegisterClassExW(&c);
    return CreateWindowExW(0, c.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                           c.hInstance, nullptr);
  }();
  return window;
}

// Keeps one reference to `handler` in `slot`, letting go of the one held before.
template <typename Handler>
void Hold(Handler*& slot, std::type_identity_t<Handler>* handler) {
  // The new reference is taken before the old one is let go: if both are the same handler with a
  // count of 1, the count goes 1, 2, 1 and never reaches 0. A null handler just empties the slot.
  // type_identity_t leaves it to `slot` alone to decide the Handler type, which is why a plain
  // nullptr can be passed.
  if (handler) handler->AddRef();
  if (slot) slot->Release();
  slot = handler;
}

// Posting only queues the function; it runs when the message loop dispatches it. The heap copy
// outlives this call and is deleted by LaterProcedure. Raw pointers captured by `fn` must still be
// good by then, so the callers take a reference on the completion handler first.
void Later(std::function<void()> fn) {
  PostMessageW(LaterWindow(), kLater, 0,
               reinterpret_cast<LPARAM>(new std::function<void()>(std::move(fn))));
}

}  // namespace

// Backs the dev tools setting with the browser's own field. The class is defined before View, View
// before Controller, and Controller before Environment, because handing out a part converts its
// pointer to an SDK interface, and that needs the complete class.
class FakeBrowser::Settings final
    : public Unowned<ICoreWebView2Settings, IID_ICoreWebView2Settings> {
 public:
  explicit Settings(FakeBrowser& browser) : browser_(browser) {}

  HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL* enabled) override {
    *enabled = browser_.devTools;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL enabled) override {
    // BOOL is an int and the field a bool: a 5 put in is stored as true and read back as 1.
    browser_.devTools = enabled;
    return S_OK;
  }
  // Left as the runtime has them.
  HRESULT STDMETHODCALLTYPE get_IsScriptEnabled(BOOL*) override { return E_NOTIMPL; }
  // These overrides have to exist because the interface's methods are pure virtual, and a class
  // lacking one could not be instantiated. The getters leave their out parameter unwritten, so a
  // caller must look at the result first.
  HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_IsWebMessageEnabled(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_AreDefaultScriptDialogsEnabled(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_IsStatusBarEnabled(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_AreDefaultContextMenusEnabled(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_AreHostObjectsAllowed(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_IsZoomControlEnabled(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_IsBuiltInErrorPageEnabled(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_IsBuiltInErrorPageEnabled(BOOL) override { return E_NOTIMPL; }

 private:
  FakeBrowser& browser_;
};

// Records navigations and scripts, and takes the handlers through which navigate, openWindow and
// post call back. Each event has a single slot: a second add replaces the first handler, and a
// remove empties the slot whatever token it is given.
class FakeBrowser::View final : public Unowned<ICoreWebView2, IID_ICoreWebView2> {
 public:
  explicit View(FakeBrowser& browser) : browser_(browser) {}

  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
    *settings = browser_.settings_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    // Recorded before the handler is asked, so `navigations` also keeps addresses that get
    // cancelled, while `source` changes only for those let through. The call returns S_OK in both
    // cases.
    browser_.navigations.emplace_back(uri);
    browser_.navigate(uri);
    return S_OK;
  }
  // Inside a NavigationStarting handler this still gives the old address, since navigate sets
  // `source` only after the handler has returned.
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override {
    *uri = Handed(browser_.source);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                   EventRegistrationToken* token) override {
    // The slot's reference is dropped on removal, on replacement or in the browser's destructor,
    // whichever comes first.
    Hold(browser_.navigationStarting_, h);
    // The tokens run from 1 to 4, one fixed number per event. They tell the events apart for the
    // caller; the remove methods do not read them.
    token->value = 2;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken) override {
    Hold(browser_.navigationStarting_, nullptr);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(
      ICoreWebView2NavigationStartingEventHandler* h, EventRegistrationToken* token) override {
    // Frames have a slot apart from the page's. The shell may register one object for both, which
    // then holds two references here, one for each slot.
    Hold(browser_.frameNavigationStarting_, h);
    token->value = 3;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventRegistrationToken) override {
    Hold(browser_.frameNavigationStarting_, nullptr);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* h,
                                                   EventRegistrationToken* token) override {
    Hold(browser_.newWindowRequested_, h);
    token->value = 4;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken) override {
    Hold(browser_.newWindowRequested_, nullptr);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler*) override {
    // Only recorded: the script is not run, and the completion handler is not invoked.
    browser_.documentScripts.emplace_back(script);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script,
                                          ICoreWebView2ExecuteScriptCompletedHandler*) override {
    browser_.executed.emplace_back(script);
    // Called once the script is in the list, so a test can play the page's reply, for example with
    // post, before ExecuteScript returns. The completion handler is not invoked. The argument
    // refers to the list's own element, so a callback that wants to keep the text should copy it.
    if (browser_.onExecute) browser_.onExecute(browser_.executed.back());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                         EventRegistrationToken* token) override {
    Hold(browser_.received_, handler);
    token->value = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken) override {
    Hold(browser_.received_, nullptr);
    return S_OK;
  }
  // Not used by the shell.
  HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR) override { return E_NOTIMPL; }
  // A refused add takes no reference on its handler and writes no token, so the caller has nothing
  // to remove afterwards.
  HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler*,
                                               EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE add_SourceChanged(ICoreWebView2SourceChangedEventHandler*,
                                              EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_SourceChanged(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE add_HistoryChanged(ICoreWebView2HistoryChangedEventHandler*,
                                               EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_HistoryChanged(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler*,
                                                    EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE add_FrameNavigationCompleted(
      ICoreWebView2NavigationCompletedEventHandler*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_FrameNavigationCompleted(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(ICoreWebView2ScriptDialogOpeningEventHandler*,
                                                    EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler*,
                                                    EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler*,
                                              EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE CapturePreview(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT, IStream*,
                                           ICoreWebView2CapturePreviewCompletedHandler*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Reload() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(
      LPCWSTR, LPCWSTR, ICoreWebView2CallDevToolsProtocolMethodCompletedHandler*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GoBack() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GoForward() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE
  GetDevToolsProtocolEventReceiver(LPCWSTR, ICoreWebView2DevToolsProtocolEventReceiver**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Stop() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged(ICoreWebView2DocumentTitleChangedEventHandler*,
                                                     EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR, VARIANT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE
  add_ContainsFullScreenElementChanged(ICoreWebView2ContainsFullScreenElementChangedEventHandler*,
                                       EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE
  remove_ContainsFullScreenElementChanged(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler*,
                                                     EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE
  AddWebResourceRequestedFilter(const LPCWSTR, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(
      const LPCWSTR, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(ICoreWebView2WindowCloseRequestedEventHandler*,
                                                     EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_WindowCloseRequested(EventRegistrationToken) override {
    return E_NOTIMPL;
  }

 private:
  FakeBrowser& browser_;
};

// Implements the fourth controller interface, which inherits from the three before it, so one
// object serves whichever version the shell asks for. Bounds, colour, focus and drop requests are
// written to the browser's fields, where a test can read them, and have no further effect.
class FakeBrowser::Controller final
    : public Unowned<ICoreWebView2Controller4, IID_ICoreWebView2Controller4> {
 public:
  explicit Controller(FakeBrowser& browser) : browser_(browser) {}

  // A controller of a newer runtime is also every older one.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    // The base class knows only IUnknown and the fourth version, so the three older ones are
    // matched here. One pointer fits them all because the interfaces form a single chain of
    // inheritance. A null `out` matches nothing in the loop and reaches the base, which answers
    // E_POINTER.
    for (const IID* older : {&IID_ICoreWebView2Controller, &IID_ICoreWebView2Controller2,
                             &IID_ICoreWebView2Controller3}) {
      if (out && IsEqualIID(iid, *older)) {
        *out = static_cast<ICoreWebView2Controller4*>(this);
        return S_OK;
      }
    }
    return Unowned::QueryInterface(iid, out);
  }
  HRESULT STDMETHODCALLTYPE get_AllowExternalDrop(BOOL* allow) override {
    *allow = browser_.externalDrop;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowExternalDrop(BOOL allow) override {
    browser_.externalDrop = allow;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* color) override {
    *color = browser_.background;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR color) override {
    // Stored as given, alpha included, so a transparent background can be told from an opaque one.
    browser_.background = color;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override {
    *bounds = browser_.bounds;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
    browser_.bounds = bounds;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON) override {
    // Only the number of calls is kept; the reason for the move is dropped.
    ++browser_.focusMoves;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() override {
    // Only a mark for the test: the view and the settings go on answering after it, and a second
    // Close changes nothing.
    browser_.closed = true;
    return S_OK;
  }
  // The view remains the browser's own: the pointer is good until the FakeBrowser is destroyed,
  // whatever references the shell takes or releases.
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** view) override {
    *view = browser_.view_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parent) override {
    *parent = browser_.parent;
    return S_OK;
  }
  // Not used by the shell.
  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL*) override { return E_NOTIMPL; }
  // As in the other parts, unused methods fail rather than pretend to work, so a shell that begins
  // to depend on one gets an error here.
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ZoomFactor(double*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_ZoomFactor(double) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(ICoreWebView2ZoomFactorChangedEventHandler*,
                                                  EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT, double) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(ICoreWebView2MoveFocusRequestedEventHandler*,
                                                   EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE add_GotFocus(ICoreWebView2FocusChangedEventHandler*,
                                         EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_LostFocus(ICoreWebView2FocusChangedEventHandler*,
                                          EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(
      ICoreWebView2AcceleratorKeyPressedEventHandler*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_RasterizationScale(double*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_RasterizationScale(double) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ShouldDetectMonitorScaleChanges(BOOL*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE put_ShouldDetectMonitorScaleChanges(BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_RasterizationScaleChanged(
      ICoreWebView2RasterizationScaleChangedEventHandler*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_RasterizationScaleChanged(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_BoundsMode(COREWEBVIEW2_BOUNDS_MODE*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_BoundsMode(COREWEBVIEW2_BOUNDS_MODE) override { return E_NOTIMPL; }

 private:
  FakeBrowser& browser_;
};

// Makes the second step of the chain: start's completion hands this object out, and its one
// working method leads on to the controller.
class FakeBrowser::Environment final
    : public Unowned<ICoreWebView2Environment, IID_ICoreWebView2Environment> {
 public:
  explicit Environment(FakeBrowser& browser) : browser_(browser) {}

  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) override {
    // Recorded at once, so a test can read the parent before the answer arrives, and even when the
    // plan makes the controller fail.
    browser_.parent = parent;
    // The shell may drop its own reference as soon as this call returns. This one keeps the
    // handler alive until the posted function has invoked it, and is released there.
    done->AddRef();
    Later([this, done] {
      const HRESULT result = browser_.plan_.controller;
      // With E_FAIL planned, CreateCoreWebView2Controller itself still returns S_OK, and the
      // handler later gets E_FAIL with a null controller. SUCCEEDED also holds for S_FALSE, which
      // would hand the controller over.
      done->Invoke(result, SUCCEEDED(result) ? browser_.controller_ : nullptr);
      done->Release();
    });
    return S_OK;
  }
  // Not used by the shell.
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream*, int, LPCWSTR, LPCWSTR,
                                                      ICoreWebView2WebResourceResponse**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(
      ICoreWebView2NewBrowserVersionAvailableEventHandler*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(EventRegistrationToken) override {
    return E_NOTIMPL;
  }

 private:
  FakeBrowser& browser_;
};

// Carries one post to the shell's handler. It lives on the stack of post, so the handler must
// fetch the texts before it returns; the copies it gets are its own to free and may be kept.
class FakeBrowser::Message final : public Unowned<ICoreWebView2WebMessageReceivedEventArgs,
                                                  IID_ICoreWebView2WebMessageReceivedEventArgs> {
 public:
  Message(std::wstring source, std::wstring json)
      : source_(std::move(source)), json_(std::move(json)) {}

  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override {
    *source = Handed(source_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) override {
    *json = Handed(json_);
    return S_OK;
  }
  // The out pointer is cleared as well, so a caller that frees it in spite of the error passes
  // null, which CoTaskMemFree accepts.
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) override {
    *text = nullptr;
    return E_INVALIDARG;  // the page posts arrays, not strings
  }

 private:
  const std::wstring source_, json_;
};

// Takes an address to the handler and brings the verdict back: the handler calls put_Cancel, and
// navigate reads the flag once Invoke has returned. The flag starts as FALSE, so a handler that
// says nothing lets the navigation go on.
class FakeBrowser::NavigationArgs final
    : public Unowned<ICoreWebView2NavigationStartingEventArgs,
                     IID_ICoreWebView2NavigationStartingEventArgs> {
 public:
  explicit NavigationArgs(std::wstring uri) : uri_(std::move(uri)) {}

  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = Handed(uri_);
    return S_OK;
  }
  // A fixed answer, like the one for redirects below: handlers see each navigation as started by
  // the user and not redirected.
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user) override {
    *user = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* redirected) override {
    *redirected = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_RequestHeaders(ICoreWebView2HttpRequestHeaders**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override {
    *cancel = cancel_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    // The last call wins, so a handler can still take a cancellation back before it returns.
    cancel_ = cancel;
    return S_OK;
  }
  // The same id for each navigation, so handlers cannot use it to tell two of them apart.
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
    *id = 1;
    return S_OK;
  }

 private:
  const std::wstring uri_;
  BOOL cancel_ = FALSE;
};

// Collects what the handler decides about a requested window: whether it dealt with the request
// and whether it supplied a view. openWindow turns the two into one answer after the handler has
// returned.
class FakeBrowser::NewWindowArgs final
    : public Unowned<ICoreWebView2NewWindowRequestedEventArgs,
                     IID_ICoreWebView2NewWindowRequestedEventArgs> {
 public:
  explicit NewWindowArgs(std::wstring uri) : uri_(std::move(uri)) {}

  // False only for a request marked handled without a view. Left alone, the browser opens a window
  // itself, giving true; handled with a view, the page appears in that view, which is true as
  // well.
  bool opensAWindow() const { return !handled_ || window_; }

  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = Handed(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* window) override {
    // No reference is taken: the pointer is only handed back by get_NewWindow and compared with
    // null, and the arguments are gone when openWindow returns.
    window_ = window;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** window) override {
    *window = window_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    handled_ = handled;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override {
    *handled = handled_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user) override {
    *user = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures**) override {
    return E_NOTIMPL;
  }

 private:
  const std::wstring uri_;
  ICoreWebView2* window_ = nullptr;
  BOOL handled_ = FALSE;
};

// An untouched Plan has S_OK at each step, so the whole chain up to the controller succeeds.
FakeBrowser::FakeBrowser() : FakeBrowser(Plan{}) {}

// The parts get a reference to a browser that is still being constructed. That works because their
// constructors only store it and read the browser's fields later, when the shell calls them.
FakeBrowser::FakeBrowser(Plan plan)
    : plan_(plan),
      environment_(new Environment(*this)),
      controller_(new Controller(*this)),
      view_(new View(*this)),
      settings_(new Settings(*this)) {}

FakeBrowser::~FakeBrowser() {
  // The handlers go before the parts, so that a handler destroyed by its last Release here still
  // finds the view and the controller in place.
  Hold(received_, nullptr);
  Hold(navigationStarting_, nullptr);
  Hold(frameNavigationStarting_, nullptr);
  Hold(newWindowRequested_, nullptr);
  // Deleted directly, since Release on these objects never frees them. Pointers the shell still
  // holds to them end here.
  delete settings_;
  delete view_;
  delete controller_;
  delete environment_;
}

// The returned function holds just the browser's address, so copies of it all lead to this one
// object and its plan.
CreateEnvironment FakeBrowser::creator() {
  return [this](const std::wstring& folder,
                ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
    return start(folder, done);
  };
}

// The plan can fail this step in two ways. A failing `start` is returned at once and `done` is
// never invoked; a failing `environment` returns S_OK here and reaches `done` later, with a null
// environment.
HRESULT FakeBrowser::start(const std::wstring& folder,
                           ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
  // Set before the plan is consulted, so a test sees the folder even when the start fails.
  userDataFolder = folder;
  if (FAILED(plan_.start)) return plan_.start;
  done->AddRef();
  // Runs from the message loop, after the reference taken above. It reads the plan through `this`,
  // so the browser must not be destroyed while an answer is still queued.
  Later([this, done] {
    const HRESULT result = plan_.environment;
    done->Invoke(result, SUCCEEDED(result) ? environment_ : nullptr);
    done->Release();
  });
  return S_OK;
}

// Asks the page's or the frame's handler and reports whether the navigation went on. With `source`
// at "a", navigate("b") gives true and leaves "b" there; if the handler cancels, it gives false
// and "a" stays.
bool FakeBrowser::navigate(const std::wstring& uri, bool frame) {
  NavigationArgs args(uri);
  auto* handler = frame ? frameNavigationStarting_ : navigationStarting_;
  // The arguments are on this stack frame and good only during the call. The handler's own HRESULT
  // is ignored; only the cancel flag counts, and without a handler it stays FALSE.
  if (handler) handler->Invoke(view_, &args);
  BOOL cancelled = FALSE;
  args.get_Cancel(&cancelled);
  // Set after the handler, which may still read the old address, and only for the page: a frame
  // let through returns true but leaves `source` alone.
  if (!cancelled && !frame) source = uri;
  return !cancelled;
}

// With no handler registered both decisions keep their defaults, so the answer is true, as for a
// browser that nobody stops from opening a window.
bool FakeBrowser::openWindow(const std::wstring& uri) {
  NewWindowArgs args(uri);
  if (newWindowRequested_) newWindowRequested_->Invoke(view_, &args);
  return args.opensAWindow();
}

// `source` here is the parameter, not the browser's field, so a test can post in the name of an
// address other than the one the view shows. With no handler registered the message is dropped,
// not kept for a later one.
void FakeBrowser::post(const std::wstring& source, const std::wstring& json) {
  Message message(source, json);
  if (received_) received_->Invoke(view_, &message);
}

}  // namespace norva::platform::win32::testing
