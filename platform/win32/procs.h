// Win32 procedures looked up by name on their first call: the executable imports nothing
// but the loader's own two procedures, and a procedure the system lacks only makes its
// calls fail.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <atomic>
#include <mutex>
#include <type_traits>

namespace norva::platform::win32 {

// A system library, loaded on first use and kept until the process ends.
class Library {
 public:
  constexpr explicit Library(const wchar_t* name) : name_(name) {}
  // Null when the library cannot be loaded.
  HMODULE get() const;

 private:
  const wchar_t* name_;
  mutable std::atomic<HMODULE> module_{nullptr};
};

// Process-wide, as the system's own imports would be: each is loaded and found once for all.
inline Library user32{L"user32.dll"};
inline Library gdi32{L"gdi32.dll"};
inline Library kernel32{L"kernel32.dll"};

// A procedure of a library, found by name on its first call (from any thread). Calling
// one that the system lacks does nothing and returns zero.
template <typename Signature>
class Proc;

template <typename R, typename... Args>
class Proc<R(Args...)> {
 public:
  constexpr Proc(const Library& library, const char* name) : library_(library), name_(name) {}

  R operator()(Args... args) const {
    if (const Fn fn = resolve()) return fn(args...);
    if constexpr (!std::is_void_v<R>) return R{};
  }
  explicit operator bool() const { return resolve() != nullptr; }

 private:
  using Fn = R(WINAPI*)(Args...);

  Fn resolve() const {
    Fn fn = fn_.load(std::memory_order_acquire);
    if (fn) return fn;
    const HMODULE module = library_.get();
    if (!module) return nullptr;
    // Two threads may both look it up; they find the same address.
    fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name_)));
    fn_.store(fn, std::memory_order_release);
    return fn;
  }

  const Library& library_;
  const char* name_;
  mutable std::atomic<Fn> fn_{nullptr};
};

// Process-wide, as the libraries above.
inline Proc<decltype(::AdjustWindowRect)> pAdjustWindowRect{user32, "AdjustWindowRect"};
inline Proc<decltype(::BeginPaint)> pBeginPaint{user32, "BeginPaint"};
inline Proc<decltype(::CreateWindowExW)> pCreateWindowExW{user32, "CreateWindowExW"};
inline Proc<decltype(::DestroyWindow)> pDestroyWindow{user32, "DestroyWindow"};
inline Proc<decltype(::DefWindowProcW)> pDefWindowProcW{user32, "DefWindowProcW"};
inline Proc<decltype(::DispatchMessageW)> pDispatchMessageW{user32, "DispatchMessageW"};
inline Proc<decltype(::EndPaint)> pEndPaint{user32, "EndPaint"};
inline Proc<decltype(::FillRect)> pFillRect{user32, "FillRect"};
inline Proc<decltype(::GetClientRect)> pGetClientRect{user32, "GetClientRect"};
inline Proc<decltype(::GetCursorPos)> pGetCursorPos{user32, "GetCursorPos"};
inline Proc<decltype(::GetDC)> pGetDC{user32, "GetDC"};
inline Proc<decltype(::GetDpiForSystem)> pGetDpiForSystem{user32, "GetDpiForSystem"};
inline Proc<decltype(::GetMessageW)> pGetMessageW{user32, "GetMessageW"};
inline Proc<decltype(::GetSystemMetrics)> pGetSystemMetrics{user32, "GetSystemMetrics"};
inline Proc<decltype(::GetWindowLongPtrW)> pGetWindowLongPtrW{user32, "GetWindowLongPtrW"};
inline Proc<decltype(::InvalidateRect)> pInvalidateRect{user32, "InvalidateRect"};
inline Proc<decltype(::LoadCursorW)> pLoadCursorW{user32, "LoadCursorW"};
inline Proc<decltype(::LoadIconW)> pLoadIconW{user32, "LoadIconW"};
inline Proc<decltype(::PostMessageW)> pPostMessageW{user32, "PostMessageW"};
inline Proc<decltype(::PostQuitMessage)> pPostQuitMessage{user32, "PostQuitMessage"};
inline Proc<decltype(::RegisterClassExW)> pRegisterClassExW{user32, "RegisterClassExW"};
inline Proc<decltype(::ReleaseCapture)> pReleaseCapture{user32, "ReleaseCapture"};
inline Proc<decltype(::ReleaseDC)> pReleaseDC{user32, "ReleaseDC"};
inline Proc<decltype(::SetCursor)> pSetCursor{user32, "SetCursor"};
inline Proc<decltype(::SetProcessDpiAwarenessContext)> pSetProcessDpiAwarenessContext{
    user32, "SetProcessDpiAwarenessContext"};
inline Proc<decltype(::SetTimer)> pSetTimer{user32, "SetTimer"};
inline Proc<decltype(::SetWindowLongPtrW)> pSetWindowLongPtrW{user32, "SetWindowLongPtrW"};
inline Proc<decltype(::SetWindowPos)> pSetWindowPos{user32, "SetWindowPos"};
inline Proc<decltype(::SetWindowTextW)> pSetWindowTextW{user32, "SetWindowTextW"};
inline Proc<decltype(::ShowWindow)> pShowWindow{user32, "ShowWindow"};
inline Proc<decltype(::SystemParametersInfoW)> pSystemParametersInfoW{user32,
                                                                      "SystemParametersInfoW"};
inline Proc<decltype(::TrackMouseEvent)> pTrackMouseEvent{user32, "TrackMouseEvent"};
inline Proc<decltype(::TranslateMessage)> pTranslateMessage{user32, "TranslateMessage"};
inline Proc<decltype(::UpdateWindow)> pUpdateWindow{user32, "UpdateWindow"};

inline Proc<decltype(::BitBlt)> pBitBlt{gdi32, "BitBlt"};
inline Proc<decltype(::CreateCompatibleDC)> pCreateCompatibleDC{gdi32, "CreateCompatibleDC"};
inline Proc<decltype(::CreateDIBSection)> pCreateDIBSection{gdi32, "CreateDIBSection"};
inline Proc<decltype(::CreateFontW)> pCreateFontW{gdi32, "CreateFontW"};
inline Proc<decltype(::CreatePen)> pCreatePen{gdi32, "CreatePen"};
inline Proc<decltype(::CreateSolidBrush)> pCreateSolidBrush{gdi32, "CreateSolidBrush"};
inline Proc<decltype(::DeleteDC)> pDeleteDC{gdi32, "DeleteDC"};
inline Proc<decltype(::DeleteObject)> pDeleteObject{gdi32, "DeleteObject"};
inline Proc<decltype(::Ellipse)> pEllipse{gdi32, "Ellipse"};
inline Proc<decltype(::GdiFlush)> pGdiFlush{gdi32, "GdiFlush"};
inline Proc<decltype(::GetTextExtentPoint32W)> pGetTextExtentPoint32W{gdi32,
                                                                      "GetTextExtentPoint32W"};
inline Proc<decltype(::RoundRect)> pRoundRect{gdi32, "RoundRect"};
inline Proc<decltype(::SelectObject)> pSelectObject{gdi32, "SelectObject"};
inline Proc<decltype(::SetBkMode)> pSetBkMode{gdi32, "SetBkMode"};
inline Proc<decltype(::SetTextColor)> pSetTextColor{gdi32, "SetTextColor"};
inline Proc<decltype(::TextOutW)> pTextOutW{gdi32, "TextOutW"};

// The window procedure of windows that an object of type T made, handing itself over as
// CreateWindowExW's last argument: kept in the window's user data, told its handle on
// WM_NCCREATE (`adopt`), and given every message from then on (`handle`).
template <typename T>
LRESULT CALLBACK ObjectWindowProcedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

// Registers the window class `name` of `module` for the windows that objects of type T make
// (ObjectWindowProcedure<T>), once per type in the process, with the program's icon and the
// arrow cursor. A failure shows up as a failed creation.
template <typename T>
void RegisterObjectWindowClass(HMODULE module, const wchar_t* name);
void RegisterWindowClass(HMODULE module, const wchar_t* name, WNDPROC procedure);

inline Proc<decltype(::GetModuleHandleW)> pGetModuleHandleW{kernel32, "GetModuleHandleW"};
inline Proc<decltype(::MultiByteToWideChar)> pMultiByteToWideChar{kernel32, "MultiByteToWideChar"};

template <typename T>
LRESULT CALLBACK ObjectWindowProcedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* self = static_cast<T*>(reinterpret_cast<const CREATESTRUCTW*>(lparam)->lpCreateParams);
    self->adopt(hwnd);
    pSetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<T*>(pGetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!self) return pDefWindowProcW(hwnd, message, wparam, lparam);
  return self->handle(hwnd, message, wparam, lparam);
}

template <typename T>
void RegisterObjectWindowClass(HMODULE module, const wchar_t* name) {
  static std::once_flag registered;
  std::call_once(registered, [&] { RegisterWindowClass(module, name, ObjectWindowProcedure<T>); });
}

}  // namespace norva::platform::win32
