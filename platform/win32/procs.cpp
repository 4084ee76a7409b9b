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

}  // namespace norva::platform::win32
