// A loopback listener and the loop that accepts on it, shared by the forwarding ports and
// the local UI server.
#pragma once

#include <chrono>
#include <functional>

#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include "base/error.h"

namespace norva::launcher {

// A socket listening on 127.0.0.1:port (0: a port the system picks), which no other socket
// can bind while it listens (platform::PrepareListener). Fails with the system's reason.
Expected<asio::ip::tcp::acceptor> ascultaPeLoopback(asio::io_context& io, int port);

// Accepts connections until the listener is closed or unusable, handing each to `primeste`.
// An accept that failed for one connection is followed by the next at once, one that found
// the process out of descriptors or buffers by another after `pauza`.
asio::awaitable<void> acceptaMereu(asio::ip::tcp::acceptor& ascultare,
                                   std::function<void(asio::ip::tcp::socket)> primeste,
                                   std::chrono::milliseconds pauza);

}  // namespace norva::launcher
