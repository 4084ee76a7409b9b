#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "base/unique_handle.h"
#include "base/win32.h"

namespace norva {

void SystemHandleTraits::Close(std::intptr_t handle) noexcept {
  Win32HandleTraits::Close(reinterpret_cast<HANDLE>(handle));
}

void Win32HandleTraits::Close(void* handle) noexcept {
  CloseHandle(handle);
}

}  // namespace norva
