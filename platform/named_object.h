// Named objects shared by the processes of one user: an object exists exactly while at least
// one process holds a handle to it, so a process that ends in any way, killed by any signal
// included, lets go of what it held. Only their existence carries meaning.
// Windows: named mutexes, created without taking ownership; a "Local\" prefix puts the name
// in the logon session's namespace. Linux: a lock on a file in the user's runtime folder
// ($XDG_RUNTIME_DIR, else a private folder under the temporary folder).
#pragma once

#include <cstdint>
#include <string_view>

#include "base/error.h"
#include "base/unique_handle.h"

namespace norva::platform {

namespace detail {
// Linux: a descriptor, whose last holder removes the object's file before closing it;
// Windows: a mutex HANDLE.
struct NamedObjectTraits {
  static constexpr std::intptr_t None() noexcept { return -1; }
  static void Close(std::intptr_t handle) noexcept;
};
}  // namespace detail

// A handle that keeps its named object in existence. Move-only; closed when destroyed.
// Handles are never inherited by started processes.
class NamedObject {
 public:
  // Creates the object, or opens it when it exists already; either way the handle holds it,
  // and `Existed()` tells which happened. Of several processes creating one name at the same
  // moment, exactly one sees it not existing. (Windows: CreateMutexW with no owner and
  // default security; ERROR_ALREADY_EXISTS sets `Existed()`.)
  static Expected<NamedObject> Create(std::string_view name);
  // Opens an object that exists; fails when none of that name does. (Windows: OpenMutexW
  // with SYNCHRONIZE access only.)
  static Expected<NamedObject> Open(std::string_view name);

  NamedObject() = default;

  bool Held() const { return handle_.valid(); }
  // Whether the object existed already when `Create` made this handle.
  bool Existed() const { return existed_; }
  // Lets go of the object; it vanishes when no other handle holds it. Safe when not held.
  void Close() { handle_.reset(); }

 private:
  UniqueHandle<detail::NamedObjectTraits> handle_;
  bool existed_ = false;
};

}  // namespace norva::platform
