// Socket facilities whose right form differs between systems.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/error.h"
#include "base/unique_handle.h"

namespace norva::platform {

// Prepares a TCP socket that is about to listen, before it is bound: while it listens, the
// port is its alone (binding another socket to it fails), yet connections that an earlier
// listener on the port left behind, such as those of a launcher that just restarted, do not
// keep it from binding.
// Linux: SO_REUSEADDR. Windows: SO_EXCLUSIVEADDRUSE, since SO_REUSEADDR there would let a
// second socket take over a port in use.
Error PrepareListener(std::intptr_t socket);

// What a failed accept leaves of the listener, by the system's error number (Linux: errno;
// Windows: a Winsock or system error code).
enum class AcceptFailure {
  kListenerGone,  // closed or unusable: nothing more to accept
  kNextOne,       // one connection went before it was taken: accept the next at once
  kExhausted,     // out of descriptors or buffers for now: accept again after a pause
};
// Linux: EMFILE, ENFILE, ENOBUFS and ENOMEM exhaust; ECONNABORTED, ECONNRESET, EINTR, EAGAIN,
// and the network errors that accept passes on from a pending connection (EPROTO, ...)
// concern one connection. Windows: WSAEMFILE and WSAENOBUFS exhaust; WSAECONNABORTED,
// WSAECONNRESET, a deleted network name and WSAEINTR concern one connection. Anything else
// ends the listener.
AcceptFailure ClassifyAcceptFailure(int system_error);

// Moves bytes from one connected socket to another inside the system, so that they never
// pass through this program's memory (Linux: splice through a pipe). Where the system has
// no such way, Create fails and the caller copies the bytes itself (Windows). The sockets
// must be in non-blocking mode; the relay never waits. Move-only.
class SocketRelay {
 public:
  static Expected<SocketRelay> Create();

  enum class Step {
    kMoved,       // some bytes moved
    kWouldBlock,  // nothing to take yet, or no room to give: wait for the socket
    kEnded,       // the stream ended or failed
  };
  // Takes what has arrived on `from` into the relay. Only while the relay is empty.
  Step Take(std::intptr_t from);
  // Gives what the relay holds to `to`, as much as it accepts now. A peer that went away
  // ends the relay; it never raises SIGPIPE (Linux: the calling thread blocks that signal).
  Step Give(std::intptr_t to);
  bool Empty() const { return held_ == 0; }

  SocketRelay() = default;

 private:
  SystemHandle in_, out_;  // Linux: the pipe's ends
  std::size_t held_ = 0;   // bytes taken and not yet given
};

}  // namespace norva::platform
