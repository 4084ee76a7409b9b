#include <unistd.h>

#include "base/unique_handle.h"

namespace norva {

// EINTR leaves the descriptor closed on Linux: trying again could close another one.
void SystemHandleTraits::Close(std::intptr_t handle) noexcept {
  ::close(static_cast<int>(handle));
}

}  // namespace norva
