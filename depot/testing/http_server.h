// An HTTP server on 127.0.0.1 (or another loopback address) for tests, on a port the
// system picks. Add handlers to
// `http` before `start`; the destructor releases handlers that wait on `released` and
// stops the server. Destroy clients first: their kept-alive connections hold a worker.
#pragma once

#include <httplib.h>

#include <string>
#include <thread>

#include "base/context.h"

namespace norva::depot::testing {

class TestHttpServer {
 public:
  httplib::Server http;
  // Cancelled when the server goes: a handler that stalls waits on it.
  const Ctx released = WithCancel(Background());

  void start(std::string host = "127.0.0.1") {
    host_ = std::move(host);
    port_ = http.bind_to_any_port(host_);
    thread_ = std::thread([this] { http.listen_after_bind(); });
    // A stop before the accept loop runs would be lost, and the destructor would wait.
    while (!http.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~TestHttpServer() {
    released->Cancel();
    http.stop();
    if (thread_.joinable()) thread_.join();
  }

  // The address of a server that is not there: a port on `host` that was just given up.
  static std::string GoneURL(std::string host, std::string_view path = "") {
    TestHttpServer gone;
    gone.start(std::move(host));
    return gone.url(path);
  }

  int port() const { return port_; }
  // "http://HOST:PORT" followed by `path`.
  std::string url(std::string_view path = "") const {
    return "http://" + host_ + ":" + std::to_string(port_) + std::string(path);
  }

 private:
  std::string host_;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace norva::depot::testing
