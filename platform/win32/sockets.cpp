#include "platform/sockets.h"

#include <winsock2.h>

#include <utility>

#include "base/win32.h"

namespace norva::platform {

Error PrepareListener(std::intptr_t socket) {
  const BOOL on = TRUE;
  if (setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                 reinterpret_cast<const char*>(&on), sizeof on) != 0) {
    return Win32Error("setsockopt SO_EXCLUSIVEADDRUSE", WSAGetLastError());
  }
  return {};
}

AcceptFailure ClassifyAcceptFailure(int system_error) {
  switch (system_error) {
    case WSAEMFILE:
    case WSAENOBUFS:
    case ERROR_NOT_ENOUGH_MEMORY:
      return AcceptFailure::kExhausted;
    case WSAECONNABORTED:
    case WSAECONNRESET:
    case ERROR_NETNAME_DELETED:  // the peer left while an overlapped accept was pending
    case WSAEINTR:
    case WSAEWOULDBLOCK:
    case WSAENETDOWN:
      return AcceptFailure::kNextOne;
    default:
      return AcceptFailure::kListenerGone;
  }
}

// Windows has no way to move bytes between two sockets inside the system.
Expected<SocketRelay> SocketRelay::Create() {
  return std::unexpected(Error::New("socket relay: not available on this system"));
}

SocketRelay::Step SocketRelay::Take(std::intptr_t) {
  return Step::kEnded;
}

SocketRelay::Step SocketRelay::Give(std::intptr_t) {
  return Step::kEnded;
}

}  // namespace norva::platform
