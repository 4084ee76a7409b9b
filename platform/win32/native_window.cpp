// The native window on Windows: one Win32 window painted with GDI.
#include "platform/native_window.h"

#include <atomic>
#include <mutex>

#include "base/context.h"
#include "base/sync.h"
#include "platform/win32/gdi_canvas.h"
#include "platform/win32/procs.h"

namespace norva::platform {
namespace {

using namespace win32;
using namespace std::chrono_literals;

constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr UINT_PTR kTimer = 1;
// Work handed over from other threads.
constexpr UINT kSetTitle = WM_APP + 1;
constexpr UINT kCapture = WM_APP + 2;
constexpr auto kCaptureTimeout = 10s;

const wchar_t* const kHand = MAKEINTRESOURCEW(32649);

using CaptureResult = Channel<Expected<Image>>;

class Win32NativeWindow final : public NativeWindow {
 public:
  Win32NativeWindow(Options options, Events events)
      : options_(std::move(options)), events_(std::move(events)) {}

  // Creates the system window; false when it cannot be made.
  bool create();

  void Run() override;
  void TrackLeave() override;
  void SetHandCursor(bool hand) override { hand_ = hand; }
  int ClientWidth() override;
  void Invalidate() override;
  void SetTitle(std::string_view title) override;
  void Close() override;
  Expected<Image> Capture() override;

  // For ObjectWindowProcedure.
  void adopt(HWND hwnd) { hwnd_ = hwnd; }
  LRESULT handle(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

 private:
  void paint(HWND hwnd);
  Image grab(HWND hwnd);

  const Options options_;
  const Events events_;
  std::atomic<HWND> hwnd_{nullptr};
  bool hand_ = false;
  std::mutex titleMu_;
  std::wstring title_;  // the caption handed over last; guarded by titleMu_
};

bool Win32NativeWindow::create() {
  const HMODULE module = pGetModuleHandleW(nullptr);
  const std::wstring className = Utf16(options_.className);
  RegisterObjectWindowClass<Win32NativeWindow>(module, className.c_str());
  RECT outer{0, 0, options_.width, options_.height};
  pAdjustWindowRect(&outer, kStyle, FALSE);
  const int width = outer.right - outer.left, height = outer.bottom - outer.top;
  const int x = (pGetSystemMetrics(SM_CXSCREEN) - width) / 2;
  const int y = (pGetSystemMetrics(SM_CYSCREEN) - height) / 2;
  return pCreateWindowExW(0, className.c_str(), Utf16(options_.title).c_str(), kStyle, x, y, width,
                          height, nullptr, nullptr, module, this) != nullptr;
}

void Win32NativeWindow::Run() {
  const HWND hwnd = hwnd_;
  if (!hwnd) return;
  pShowWindow(hwnd, SW_SHOW);
  pUpdateWindow(hwnd);
  if (options_.timerPeriod > 0ms) {
    pSetTimer(hwnd, kTimer, static_cast<UINT>(options_.timerPeriod.count()), nullptr);
  }
  MSG message;
  while (pGetMessageW(&message, nullptr, 0, 0) > 0) {
    pTranslateMessage(&message);
    pDispatchMessageW(&message);
  }
}

void Win32NativeWindow::TrackLeave() {
  TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, hwnd_, 0};
  pTrackMouseEvent(&track);
}

int Win32NativeWindow::ClientWidth() {
  RECT client{};
  return pGetClientRect(hwnd_, &client) ? client.right : 0;
}

// From any thread. Without a window there is nothing to do: the system would take a null
// window for the whole desktop and redraw every window on it.
void Win32NativeWindow::Invalidate() {
  if (const HWND hwnd = hwnd_) pInvalidateRect(hwnd, nullptr, FALSE);
}

void Win32NativeWindow::SetTitle(std::string_view title) {
  {
    std::lock_guard lock(titleMu_);
    title_ = Utf16(title);
  }
  // Setting it here would wait for the window's thread. A null window would make the
  // message one for the calling thread.
  if (const HWND hwnd = hwnd_) pPostMessageW(hwnd, kSetTitle, 0, 0);
}

void Win32NativeWindow::Close() {
  if (const HWND hwnd = hwnd_) pPostMessageW(hwnd, WM_CLOSE, 0, 0);
}

Expected<Image> Win32NativeWindow::Capture() {
  auto result = std::make_shared<CaptureResult>(1);
  const HWND hwnd = hwnd_;
  if (!hwnd) return std::unexpected(Error::New("the window is gone"));
  auto* handed = new std::shared_ptr<CaptureResult>(result);
  if (!pPostMessageW(hwnd, kCapture, 0, reinterpret_cast<LPARAM>(handed))) {
    delete handed;
    return std::unexpected(Error::New("the window is gone"));
  }
  auto image = result->Receive(WithTimeout(Background(), kCaptureTimeout));
  if (!image) return std::unexpected(Error::New("the window was not painted in time"));
  return std::move(*image);
}

Image Win32NativeWindow::grab(HWND hwnd) {
  pUpdateWindow(hwnd);  // a pending paint first
  pGdiFlush();
  RECT client{};
  pGetClientRect(hwnd, &client);
  Image image{client.right, client.bottom, {}};
  const HDC window_dc = pGetDC(hwnd);
  const HDC memory = pCreateCompatibleDC(window_dc);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = image.width;
  info.bmiHeader.biHeight = -image.height;  // rows from the top
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  const HBITMAP bitmap = pCreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap) {
    const HGDIOBJ old = pSelectObject(memory, bitmap);
    pBitBlt(memory, 0, 0, image.width, image.height, window_dc, 0, 0, SRCCOPY);
    pGdiFlush();
    // Blue, green, red and an unused byte: 0x00RRGGBB as little-endian numbers.
    const auto* pixels = static_cast<const std::uint32_t*>(bits);
    image.pixels.assign(pixels, pixels + static_cast<std::size_t>(image.width) * image.height);
    for (Rgb& p : image.pixels) p &= 0xFFFFFF;
    pSelectObject(memory, old);
    pDeleteObject(bitmap);
  }
  pDeleteDC(memory);
  pReleaseDC(hwnd, window_dc);
  return image;
}

void Win32NativeWindow::paint(HWND hwnd) {
  PAINTSTRUCT ps;
  const HDC dc = pBeginPaint(hwnd, &ps);
  RECT client{};
  pGetClientRect(hwnd, &client);
  GdiCanvas canvas(dc);
  events_.paint(canvas, client.right, client.bottom);
  pEndPaint(hwnd, &ps);
}

LRESULT Win32NativeWindow::handle(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // Client coordinates are the signed halves of lparam.
  const int x = static_cast<short>(LOWORD(lparam)), y = static_cast<short>(HIWORD(lparam));
  switch (message) {
    case WM_DESTROY:
      hwnd_ = nullptr;
      pPostQuitMessage(0);
      return 0;
    case WM_PAINT:
      paint(hwnd);
      return 0;
    case WM_ERASEBKGND:
      return 1;  // painting covers the whole client area
    case WM_SETCURSOR:
      if (!hand_ || LOWORD(lparam) != HTCLIENT) break;
      pSetCursor(pLoadCursorW(nullptr, kHand));
      return TRUE;
    case WM_MOUSEMOVE:
      events_.mouseMove(x, y);
      return 0;
    case WM_LBUTTONUP:
      events_.leftButtonUp(x, y);
      return 0;
    case WM_MOUSELEAVE:
      events_.mouseLeave();
      return 0;
    case WM_TIMER:
      // Here rather than in the loop, so that it also runs while the window is dragged.
      if (wparam == kTimer) events_.timer();
      return 0;
    case kSetTitle: {
      std::lock_guard lock(titleMu_);
      pSetWindowTextW(hwnd, title_.c_str());
      return 0;
    }
    case kCapture: {
      auto* handed = reinterpret_cast<std::shared_ptr<CaptureResult>*>(lparam);
      (*handed)->TrySend(grab(hwnd));
      delete handed;
      return 0;
    }
  }
  return pDefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace

Expected<std::shared_ptr<NativeWindow>> CreateNativeWindow(NativeWindow::Options options,
                                                           NativeWindow::Events events) {
  auto window = std::make_shared<Win32NativeWindow>(std::move(options), std::move(events));
  if (!window->create()) return std::unexpected(Error::New("cannot create the window"));
  return window;
}

// Each thread runs its own message boxes: the main thread has nothing to serve.
void ServeGuiUntilExit() {}

}  // namespace norva::platform
