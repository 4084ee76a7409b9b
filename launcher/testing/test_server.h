// An HTTP server on 127.0.0.1 for tests that need answers a real patch server never
// gives: error statuses, a stall. Every request is recorded on arrival, then answered by
// the test's handler (200 with an empty body when there is none). Each connection serves
// one request, so stopping never waits for idle keep-alive connections.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include <httplib.h>

#include "base/context.h"
#include "base/sync.h"

namespace norva::launcher {

class TestServer {
 public:
  struct Request {
    std::string method, path, body, userAgent, contentType;
  };
  using Handler = std::function<void(const Request&, httplib::Response&)>;

  explicit TestServer(Handler handler = {}) : handler_(std::move(handler)) {
    auto serve = [this](const httplib::Request& req, httplib::Response& res) {
      Request r{req.method, req.path, req.body, req.get_header_value("User-Agent"),
                req.get_header_value("Content-Type")};
      requests_.TrySend(r);
      if (handler_) handler_(r, res);
    };
    server_.Get(".*", serve);
    server_.Post(".*", serve);
    server_.set_keep_alive_max_count(1);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }

  ~TestServer() {
    release();
    while (!server_.is_running()) std::this_thread::yield();
    server_.stop();
    thread_.join();
  }

  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_) + "/v2"; }

  // The next request that arrived, waiting at most `limit`; nullopt when none came.
  std::optional<Request> next(std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    return requests_.Receive(WithTimeout(Background(), limit));
  }

  // For handlers: holds the answer back until release() or the server's end.
  void hold() const { (void)released_->Wait(); }  // ends by release(): nothing to report
  void release() { released_->Cancel(); }

 private:
  Handler handler_;
  Channel<Request> requests_{1000};
  Ctx released_ = WithCancel(Background());
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace norva::launcher
