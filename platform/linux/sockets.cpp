#include "platform/sockets.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace norva::platform {

namespace {
// What one step moves at most, and the pipe's capacity (the system may allow less).
constexpr int kRelayBytes = 1 << 20;
constexpr unsigned kSplice = SPLICE_F_MOVE | SPLICE_F_NONBLOCK;
}  // namespace

Error PrepareListener(std::intptr_t socket) {
  const int on = 1;
  if (setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
    return SystemError("setsockopt SO_REUSEADDR", errno);
  }
  return {};
}

AcceptFailure ClassifyAcceptFailure(int system_error) {
  switch (system_error) {
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
      return AcceptFailure::kExhausted;
    case ECONNABORTED:
    case ECONNRESET:
    case EINTR:
    case EAGAIN:
    case EPROTO:
    case EPERM:  // a firewall rule refused this connection
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH:
      return AcceptFailure::kNextOne;
    default:
      return AcceptFailure::kListenerGone;
  }
}

Expected<SocketRelay> SocketRelay::Create() {
  int ends[2];
  if (::pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0)
    return std::unexpected(SystemError("pipe", errno));
  ::fcntl(ends[1], F_SETPIPE_SZ, kRelayBytes);  // a smaller default pipe only moves less per step
  SocketRelay relay;
  relay.out_.reset(ends[0]);
  relay.in_.reset(ends[1]);
  return relay;
}

SocketRelay::Step SocketRelay::Take(std::intptr_t from) {
  const ssize_t n = ::splice(static_cast<int>(from), nullptr, static_cast<int>(in_.get()), nullptr,
                             kRelayBytes, kSplice);
  if (n > 0) {
    held_ += static_cast<std::size_t>(n);
    return Step::kMoved;
  }
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return Step::kWouldBlock;
  return Step::kEnded;
}

SocketRelay::Step SocketRelay::Give(std::intptr_t to) {
  // splice into a connection whose peer went away fails with EPIPE and, unlike send with
  // MSG_NOSIGNAL, also raises SIGPIPE, which would end the process. That signal goes to the
  // thread that wrote, so the relaying thread blocks it, once, for good.
  static thread_local const bool kBrokenPipeBlocked = [] {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    return pthread_sigmask(SIG_BLOCK, &pipe, nullptr) == 0;
  }();
  (void)kBrokenPipeBlocked;
  const ssize_t n = ::splice(static_cast<int>(out_.get()), nullptr, static_cast<int>(to), nullptr,
                             held_, kSplice);
  if (n > 0) {
    held_ -= static_cast<std::size_t>(n);
    return Step::kMoved;
  }
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return Step::kWouldBlock;
  return Step::kEnded;
}

}  // namespace norva::platform
