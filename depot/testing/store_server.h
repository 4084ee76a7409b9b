// A store folder served over HTTP on 127.0.0.1 for the engine's tests: it counts requests,
// measures how many overlap, and lets a test answer any request itself.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/files.h"
#include "depot/http.h"

namespace norva::net::testing {
class TestHttpServer;
}

namespace norva::depot::testing {

// Fetchers made by `Fetch` must be gone before the server is destroyed.
class Server {
 public:
  struct Answer {
    int status = 200;
    std::string body;
  };
  // Sees every request (the path relative to the base, and how many times it was asked
  // for before); an answer replaces the folder's file.
  using Hook = std::function<std::optional<Answer>(const std::string& rel, int earlier)>;

  explicit Server(Path root);
  ~Server();

  std::string Base() const;
  std::shared_ptr<Fetcher> Fetch() const;
  void SetHook(Hook hook);
  // Keeps each chunk request this long, so that overlapping requests can be seen.
  void SetDelay(std::chrono::milliseconds d) { delay_ = d; }

  int Requests(const std::string& rel) const;
  // Chunk objects served whole and unchanged from the folder, by path.
  std::map<std::string, int> Served() const;
  int MaxConcurrent() const { return maxConcurrent_; }

 private:
  Path root_;
  std::unique_ptr<net::testing::TestHttpServer> server_;
  mutable std::mutex mu_;
  Hook hook_;
  std::map<std::string, int> requests_;
  std::map<std::string, int> served_;
  std::atomic<std::chrono::milliseconds> delay_{std::chrono::milliseconds(0)};
  std::atomic<int> concurrent_{0};
  std::atomic<int> maxConcurrent_{0};
};

}  // namespace norva::depot::testing
