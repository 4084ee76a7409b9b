// An HTTP server on 127.0.0.1 (or another loopback address) for tests, on a port the system picks,
// for answers a real patch server never gives (error statuses, stalls, redirects, odd bodies). Two
// ways to use it:
// - routes: add handlers to `http`, then `start()`;
// - one handler for every GET and POST, given to the constructor, which starts the server:
//   each request is recorded on arrival (`next()`), then answered by the handler (200 with
//   an empty body when there is none), and each connection serves one request, so that
//   stopping never waits for idle kept-alive connections.
// The destructor releases handlers that wait on `released` (or in `hold()`) and stops the
// server. With routes, destroy clients first: their kept-alive connections hold a worker.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

#include "base/context.h"
#include "base/sync.h"
#include "base/testing/wait.h"

namespace norva::net::testing {

class TestHttpServer {
 public:
  struct Request {
    std::string method, path, body, userAgent, contentType;
  };
  using Handler = std::function<void(const Request&, httplib::Response&)>;

  httplib::Server http;
  // Cancelled when the server goes: a handler that stalls waits on it.
  const Ctx released = WithCancel(Background());

  TestHttpServer() = default;
  explicit TestHttpServer(Handler handler) : handler_(std::move(handler)) {
    auto serve = [this](const httplib::Request& req, httplib::Response& res) {
      Request r{req.method, req.path, req.body, req.get_header_value("User-Agent"),
                req.get_header_value("Content-Type")};
      requests_.TrySend(r);
      if (handler_) handler_(r, res);
    };
    http.Get(".*", serve);
    http.Post(".*", serve);
    http.set_keep_alive_max_count(1);
    start();
  }
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  ~TestHttpServer() {
    release();
    http.stop();
    if (thread_.joinable()) thread_.join();
  }

  void start(std::string host = "127.0.0.1") {
    host_ = std::move(host);
    port_ = http.bind_to_any_port(host_);
    if (port_ <= 0) {
      ADD_FAILURE() << "the test server found no port on " << host_;
      return;
    }
    thread_ = std::thread([this] { http.listen_after_bind(); });
    // A stop before the accept loop runs would be lost, and the destructor would wait.
    if (!norva::testing::WaitUntil([this] { return http.is_running(); }))
      ADD_FAILURE() << "the test server did not start";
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

  // The next request that arrived, waiting at most `limit`; nullopt when none came (and
  // always with routes, which record nothing).
  std::optional<Request> next(std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    return requests_.Receive(WithTimeout(Background(), limit));
  }

  // For handlers: holds the answer back until release() or the server's end.
  void hold() const { (void)released->Wait(); }  // ends by release(): nothing to report
  void release() { released->Cancel(); }

 private:
  Handler handler_;
  Channel<Request> requests_{1000};
  std::string host_ = "127.0.0.1";
  int port_ = 0;
  std::thread thread_;
};

}  // namespace norva::net::testing
