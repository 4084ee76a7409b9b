#include "depot/testing/store_server.h"

#include <thread>

#include "net/testing/http_server.h"

namespace norva::depot::testing {

Server::Server(Path root)
    : root_(std::move(root)), server_(std::make_unique<net::testing::TestHttpServer>()) {
  // Every keep-alive connection holds a pool task: room for all downloads of a run.
  server_->http.new_task_queue = [] { return new httplib::ThreadPool(32); };
  server_->http.Get("/(.*)", [this](const httplib::Request& req, httplib::Response& res) {
    const std::string rel = req.matches[1];
    const bool chunk = rel.starts_with("chunks/");
    const int now = ++concurrent_;
    for (int seen = maxConcurrent_;
         now > seen && !maxConcurrent_.compare_exchange_weak(seen, now);) {
    }
    int earlier;
    Hook hook;
    {
      std::lock_guard lock(mu_);
      earlier = requests_[rel]++;
      hook = hook_;
    }
    if (chunk) std::this_thread::sleep_for(delay_.load());
    std::optional<Answer> answer = hook ? hook(rel, earlier) : std::nullopt;
    if (!answer) {
      auto body = ReadFile(root_ / PathFromUtf8(rel));
      answer = body ? Answer{200, std::move(*body)} : Answer{404, "not here"};
      if (body && chunk) {
        std::lock_guard lock(mu_);
        ++served_[rel];
      }
    }
    res.status = answer->status;
    res.set_content(answer->body, "application/octet-stream");
    --concurrent_;
  });
  server_->start();
}

Server::~Server() = default;

std::string Server::Base() const {
  return server_->url();
}

std::shared_ptr<Fetcher> Server::Fetch() const {
  auto http = std::make_shared<HTTP>();
  http->Base = Base();
  http->Client = std::make_shared<net::HttpClient>();
  return http;
}

void Server::SetHook(Hook hook) {
  std::lock_guard lock(mu_);
  hook_ = std::move(hook);
}

int Server::Requests(const std::string& rel) const {
  std::lock_guard lock(mu_);
  const auto it = requests_.find(rel);
  return it == requests_.end() ? 0 : it->second;
}

std::map<std::string, int> Server::Served() const {
  std::lock_guard lock(mu_);
  return served_;
}

}  // namespace norva::depot::testing
