#include "platform/win32/procs.h"

namespace norva::platform::win32 {

HMODULE Library::get() const {
  HMODULE module = module_.load(std::memory_order_acquire);
  if (!module) {
    // Loading twice only counts the library twice; it stays loaded either way.
    module = LoadLibraryW(name_);
    module_.store(module, std::memory_order_release);
  }
  return module;
}

void RegisterWindowClass(HMODULE module, const wchar_t* name, WNDPROC procedure) {
  WNDCLASSEXW c{};
  c.cbSize = sizeof c;
  c.lpfnWndProc = procedure;
  c.hInstance = module;
  c.hIcon = pLoadIconW(module, MAKEINTRESOURCEW(1));
  c.hIconSm = c.hIcon;
  // With no class cursor, one that a window set for a part of it (a hand over a button)
  // would stay after the pointer left that part.
  c.hCursor = pLoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // the arrow
  c.lpszClassName = name;
  pRegisterClassExW(&c);
}

}  // namespace norva::platform::win32
