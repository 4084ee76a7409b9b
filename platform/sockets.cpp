// The parts of the socket relay that need nothing from the system beyond close().
#include "platform/sockets.h"

#include <utility>

namespace norva::platform {

SocketRelay::SocketRelay(SocketRelay&& other) noexcept
    : in_(std::exchange(other.in_, -1)),
      out_(std::exchange(other.out_, -1)),
      held_(std::exchange(other.held_, 0)) {}

SocketRelay& SocketRelay::operator=(SocketRelay&& other) noexcept {
  if (this != &other) {
    close();
    in_ = std::exchange(other.in_, -1);
    out_ = std::exchange(other.out_, -1);
    held_ = std::exchange(other.held_, 0);
  }
  return *this;
}

SocketRelay::~SocketRelay() {
  close();
}

}  // namespace norva::platform
