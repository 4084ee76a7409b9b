// The HTTP client every request of the program goes through (libcurl): the engine's
// fetcher, the launcher's reports, status poll, crash reports and runtime download.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace norva::net {

// A 200 answer whose body is longer than the limit the request gave; found through Is().
extern const Error ErrBodyTooLarge;
// A transfer ended because no byte arrived for its watch's `stall`; found through Is().
extern const Error ErrStalled;

struct HttpClientOptions {
  std::chrono::milliseconds timeout{120'000};     // whole request, body included; 0: none
  std::chrono::milliseconds idleTimeout{90'000};  // an idle connection older is not reused
  // Idle connections kept for each origin (scheme, host and port).
  int maxIdlePerHost = 16;
  bool proxyFromEnvironment = true;  // HTTP_PROXY, HTTPS_PROXY, NO_PROXY, either case
};

struct HttpResponse {
  int status = 0;
  std::string body;
};

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// What a GET watches while it runs. The checks run about once a second while nothing
// arrives, so a stall is noticed up to a second late.
struct TransferWatch {
  // Ends the transfer with ErrStalled once no byte arrived for this long, the answer's
  // headers included; 0: never.
  std::chrono::milliseconds stall{0};
  // Called with each piece of a 200 answer's body as it is kept (its length in bytes), on
  // the requesting task.
  std::function<void(std::int64_t)> received;
};

// An HTTP client whose kept-alive connections serve whichever task asks next; usable from
// any number of tasks at once. Redirects are followed (at most 10, http and https only); a
// gzip content encoding is asked for and undone. The proxy variables are read when the
// client is made. A request ends early when its context ends: at once for a deadline,
// within about a second for a cancellation; a time-out, the context's or the client's,
// wraps ErrDeadlineExceeded. An option libcurl refuses fails its request before anything is
// sent; a client whose set-up libcurl refused fails every request with that refusal.
class HttpClient {
 public:
  explicit HttpClient(HttpClientOptions options = {});
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Keeps the body of a 200 answer, up to `body_limit` bytes: a longer one is an error that
  // wraps ErrBodyTooLarge. Any other status ends the transfer after the headers, with an
  // empty body.
  Expected<HttpResponse> Get(const Ctx& ctx, const std::string& url, const HttpHeaders& headers,
                             std::int64_t body_limit);
  // As Get, watched.
  Expected<HttpResponse> Get(const Ctx& ctx, const std::string& url, const HttpHeaders& headers,
                             std::int64_t body_limit, const TransferWatch& watch);
  // As Get, but a longer 200 body is cut at `body_limit` bytes instead: the answer holds
  // its first `body_limit` bytes and the rest is never read.
  Expected<HttpResponse> GetTruncated(const Ctx& ctx, const std::string& url,
                                      const HttpHeaders& headers, std::int64_t body_limit);
  // Posts `body`; the answer's body is not kept. A redirect is followed only to the same
  // host and, from https, only to https: anywhere else the post ends with an error before
  // the body is sent there.
  Expected<HttpResponse> Post(const Ctx& ctx, const std::string& url, const HttpHeaders& headers,
                              std::string_view body);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace norva::net
