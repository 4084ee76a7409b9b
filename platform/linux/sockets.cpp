#include "platform/sockets.h"

#include <sys/socket.h>

#include <cerrno>

namespace norva::platform {

Error PrepareListener(std::intptr_t socket) {
  const int on = 1;
  if (setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
    return SystemError("setsockopt SO_REUSEADDR", errno);
  }
  return {};
}

}  // namespace norva::platform
