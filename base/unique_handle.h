// Sole ownership of one system handle: closed when the owner is destroyed or given another,
// handed on by moves only.
#pragma once

#include <cstdint>
#include <utility>

namespace norva {

// `Traits` says what the handle is and how it ends:
//   static Value None() noexcept;      the value that holds nothing
//   static void Close(Value) noexcept;  ends a handle other than None()
// Not shared between tasks.
template <typename Traits>
class UniqueHandle {
 public:
  using Value = decltype(Traits::None());

  UniqueHandle() noexcept = default;
  explicit UniqueHandle(Value handle) noexcept : handle_(handle) {}
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    reset(other.release());
    return *this;
  }
  ~UniqueHandle() { reset(); }

  Value get() const noexcept { return handle_; }
  bool valid() const noexcept { return handle_ != Traits::None(); }
  explicit operator bool() const noexcept { return valid(); }

  // Gives the handle up without closing it; the caller owns it now.
  [[nodiscard]] Value release() noexcept { return std::exchange(handle_, Traits::None()); }
  // Closes the handle held, if any, and takes `handle` (which may be None()).
  void reset(Value handle = Traits::None()) noexcept {
    const Value old = std::exchange(handle_, handle);
    if (old != Traits::None()) Traits::Close(old);
  }

 private:
  Value handle_ = Traits::None();
};

// A POSIX descriptor or a Win32 HANDLE kept as an integer, -1 for none: no open descriptor
// is negative, and no open Win32 handle is INVALID_HANDLE_VALUE (-1).
struct SystemHandleTraits {
  static constexpr std::intptr_t None() noexcept { return -1; }
  static void Close(std::intptr_t handle) noexcept;  // close(2); Windows: CloseHandle
};
using SystemHandle = UniqueHandle<SystemHandleTraits>;

}  // namespace norva
