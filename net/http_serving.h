// Serving with cpp-httplib: where a server listens, binding it there and running its accept
// loop on a thread of its own. Header-only, for the programs that link cpp-httplib (the
// development patch server and the operator's service).
#pragma once

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <string_view>
#include <thread>

#include <fmt/format.h>
#include <httplib.h>

#include "base/error.h"

namespace norva::net {

// Where a server listens: a host without brackets and a port (0: one the system picks).
struct ListenAddress {
  std::string host;
  int port = 0;
};

// "http://HOST:PORT", an IPv6 host in brackets.
inline std::string HttpOrigin(const ListenAddress& a) {
  const bool v6 = a.host.find(':') != std::string::npos;
  return fmt::format("http://{}:{}", v6 ? "[" + a.host + "]" : a.host, a.port);
}

// Binds `server` to `address`, writing back the port the system picked when it was 0;
// `shown` names the address in the error.
inline Error Bind(httplib::Server& server, ListenAddress& address, std::string_view shown) {
  const bool bound = address.port == 0 ? (address.port = server.bind_to_any_port(address.host)) > 0
                                       : server.bind_to_port(address.host, address.port);
  if (!bound) return SystemError("listen on " + std::string(shown), errno);
  return {};
}

// The accept loop of one bound server, on a thread of its own. Stop it before the server
// goes.
class AcceptLoop {
 public:
  AcceptLoop() = default;
  AcceptLoop(const AcceptLoop&) = delete;
  AcceptLoop& operator=(const AcceptLoop&) = delete;
  ~AcceptLoop() {
    if (thread_.joinable()) thread_.join();
  }

  // Returns once the loop runs (or has already ended): a stop before that would be lost.
  void Start(httplib::Server& server) {
    thread_ = std::thread([this, &server] {
      server.listen_after_bind();
      ended_ = true;
    });
    while (!server.is_running() && !ended_)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  // Stops the server and waits for the loop to end; once stopped, does nothing.
  void Stop(httplib::Server& server) {
    server.stop();
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::thread thread_;
  std::atomic<bool> ended_ = false;
};

}  // namespace norva::net
