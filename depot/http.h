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
  std::chrono::milliseconds timeout{120'000};      // whole request, body included; 0: none
  std::chrono::milliseconds idle_timeout{90'000};  // an idle connection older is not reused
  // Idle connections kept; the client talks to one patch server, so this is per host.
  int max_idle_per_host = 16;
  bool proxy_from_environment = true;  // HTTP_PROXY, HTTPS_PROXY, NO_PROXY, either case
};

struct HttpResponse {
  int status = 0;
  std::string body;
};

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// An HTTP client whose kept-alive connections serve whichever task asks next. Redirects
// are followed (at most 10, http and https only); a gzip content encoding is asked for
// and undone. The proxy variables are read when the client is made. A request ends
// early when its context ends: at once for a deadline, within about a second for a
// cancellation; a time-out, the context's or the client's, wraps ErrDeadlineExceeded.
class HttpClient {
 public:
  explicit HttpClient(HttpClientOptions options = {});
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Keeps the body of a 200 answer, up to `body_limit` bytes: more is an error, with
  // `*too_large` set, whose message the caller replaces. Any other status ends the
  // transfer after the headers, with an empty body.
  Expected<HttpResponse> get(const Ctx& ctx, const std::string& url, const HttpHeaders& headers,
                             std::int64_t body_limit, bool* too_large = nullptr);
  // As get, but a longer 200 body is cut at `body_limit` bytes instead: the answer holds
  // its first `body_limit` bytes and the rest is never read.
  Expected<HttpResponse> get_truncated(const Ctx& ctx, const std::string& url,
                                       const HttpHeaders& headers, std::int64_t body_limit);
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
