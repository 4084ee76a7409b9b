// The native window on Windows, as the system sees it.
#include <gtest/gtest.h>

#include "platform/native_window.h"
#include "platform/win32/procs.h"

namespace norva::platform {
namespace {

NativeWindow::Events quietEvents() {
  return {.paint = [](Canvas&, int, int) {},
          .mouseMove = [](int, int) {},
          .leftButtonUp = [](int, int) {},
          .mouseLeave = [] {},
          .timer = [] {}};
}

int framesRedrawn = 0;  // frames and backgrounds the bystander was asked to draw

LRESULT CALLBACK bystanderProcedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCPAINT || message == WM_ERASEBKGND) ++framesRedrawn;
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

// Another program's window, as far as the native window can tell: painted, with nothing
// left to repaint.
HWND bystander() {
  WNDCLASSW c{};
  c.lpfnWndProc = bystanderProcedure;
  c.hInstance = GetModuleHandleW(nullptr);
  c.lpszClassName = L"NorvaBystander";
  RegisterClassW(&c);
  const HWND hwnd = CreateWindowExW(0, c.lpszClassName, L"other", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                    10, 10, 200, 100, nullptr, nullptr, c.hInstance, nullptr);
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  return hwnd;
}

TEST(Win32NativeWindow, CallsAfterTheWindowIsGoneTouchNoOtherWindow) {
  const HWND other = bystander();
  ASSERT_NE(other, nullptr);
  auto window = CreateNativeWindow(
      {.title = "Norva", .className = "NorvaGoneWindowTest", .width = 120, .height = 80},
      quietEvents());
  ASSERT_TRUE(window) << window.error().Message();
  (*window)->Close();
  (*window)->Run();  // shows the window, then ends with it
  framesRedrawn = 0;

  (*window)->Invalidate();
  (*window)->SetTitle("Norva - gone");
  (*window)->Close();
  EXPECT_FALSE((*window)->Capture());

  RECT update{};
  EXPECT_FALSE(GetUpdateRect(other, &update, FALSE));
  EXPECT_EQ(framesRedrawn, 0);
  // Nor was anything posted to this thread in place of the window.
  MSG message;
  EXPECT_FALSE(PeekMessageW(&message, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE))
      << message.message;
  DestroyWindow(other);
}

}  // namespace
}  // namespace norva::platform
