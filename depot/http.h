// The engine's one abstraction of the patch server (Fetcher), its implementation over
// HTTP, and the shared HTTP client under it (libcurl).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace norva::depot {

// Gives the bytes stored at a path relative to the patch base address. Usable from many
// tasks at once.
class Fetcher {
 public:
  virtual ~Fetcher() = default;
  virtual Expected<std::string> Get(const Ctx& ctx, std::string_view rel) = 0;
};

struct HttpClientOptions {
  std::chrono::milliseconds timeout{120'000};         // whole request, body included
  std::chrono::milliseconds idle_timeout{90'000};     // idle connections closed after
  int max_idle_per_host = 16;
  bool proxy_from_environment = true;  // HTTP_PROXY, HTTPS_PROXY, NO_PROXY, either case
};

struct HttpResponse {
  int status = 0;
  std::string body;
};

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// An HTTP client with one connection pool shared by every task that uses it. Redirects
// are followed (at most 10); a gzip content encoding is asked for and undone. A request
// ends early, with the context's error, when the context ends.
class HttpClient {
 public:
  explicit HttpClient(HttpClientOptions options = {});
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Reads at most `body_limit` bytes of the body; more is the error `too_large`, whose
  // message the caller chooses.
  Expected<HttpResponse> get(const Ctx& ctx, const std::string& url, const HttpHeaders& headers,
                           std::int64_t body_limit, bool* too_large = nullptr);
  // Posts `body`; the answer's body is not kept.
  Expected<HttpResponse> post(const Ctx& ctx, const std::string& url, const HttpHeaders& headers,
                            std::string_view body);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

inline constexpr std::int64_t kMaxBody = 64 * 1024 * 1024;

// The fetcher over HTTP GET.
struct HTTP : Fetcher {
  std::string Base;                    // patch base address; trailing "/" ignored
  std::shared_ptr<HttpClient> Client;  // none: a client with a 120 s time-out per call
  std::string UserAgent;               // empty: no User-Agent header

  Expected<std::string> Get(const Ctx& ctx, std::string_view rel) override;
};

}  // namespace norva::depot
