#include "platform/named_object.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <utility>

#include "base/win32.h"

namespace norva::platform {

namespace {

std::intptr_t Value(HANDLE handle) {
  return reinterpret_cast<std::intptr_t>(handle);
}

}  // namespace

Expected<NamedObject> NamedObject::Create(std::string_view name) {
  // Default security, not inherited, not owned: only the object's existence matters.
  const HANDLE handle = CreateMutexW(nullptr, FALSE, ToUtf16(name).c_str());
  const DWORD code = GetLastError();
  if (!handle) return std::unexpected(Win32Error(fmt::format("named object {}", name), code));
  NamedObject object;
  object.handle_.reset(Value(handle));
  object.existed_ = code == ERROR_ALREADY_EXISTS;
  return object;
}

Expected<NamedObject> NamedObject::Open(std::string_view name) {
  const HANDLE handle = OpenMutexW(SYNCHRONIZE, FALSE, ToUtf16(name).c_str());
  if (!handle) return std::unexpected(LastWin32Error(fmt::format("named object {}", name)));
  NamedObject object;
  object.handle_.reset(Value(handle));
  return object;
}

void detail::NamedObjectTraits::Close(std::intptr_t handle) noexcept {
  CloseHandle(reinterpret_cast<HANDLE>(handle));
}

}  // namespace norva::platform
