// The operator's service: the report and crash intake and the computed status document under
// the launchers' path prefix, and the dashboard under {base}/admin/. It listens on any
// address, normally behind a reverse proxy that also serves the store's files.
//   POST {base}/report, {base}/crash  a launcher's report, checked and committed: 200 once the
//                                      row is committed, 400 for a body of another shape, 413
//                                      over the size limit, 429 over the rate limit, 503 while
//                                      the database cannot take it
//   GET  {base}/status                 the status document, computed at most once per cacheFor
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/files.h"
#include "service/database.h"
#include "service/rate_limit.h"
#include "service/retention.h"
#include "service/status.h"
#include "service/writer.h"

namespace norva::service {

struct IntakeOptions {
  std::size_t maxReportBody = 8 << 20;  // a "done" report lists every file that failed
  std::size_t maxCrashBody = 8 << 20;   // texts, logs and a dump of up to 2 MiB, escaped
  RateLimitOptions rates;
  WriterOptions writer;
};

struct ServiceOptions {
  std::string listen = "127.0.0.1:30200";  // HOST:PORT, port 0 picks a free one
  std::string base = "/v2";
  Path store;       // the published store: its latest.json names the release
  std::string pub;  // the release key's 32 bytes
  GameServer game;
  // Addresses of the reverse proxies whose X-Forwarded-For names the client.
  std::vector<std::string> trustedProxies;
  std::optional<std::string> adminToken;  // none: the dashboard is off
  IntakeOptions intake;
  StatusOptions status;
  RetentionOptions retention;
  // While the database cannot be reached at start, bringing its schema up to date is tried
  // again after 100 ms, then twice as long each time up to this; until then reports are
  // answered 503.
  Clock::duration schemaRetry = std::chrono::seconds(2);
  // Requests served at once; an idle kept-alive connection holds one too, so this must exceed
  // the idle connections a proxy keeps (norva.conf: 4 processes of 16).
  int workers = 128;
  std::chrono::seconds readTimeout{10};  // a client that sends nothing for this long is cut off
  std::chrono::seconds idleTimeout{30};  // a kept-alive connection with no request
};

// The client's address: the proxy's forwarded one (the last X-Forwarded-For entry, the one
// the proxy itself appended) when the request came from a trusted proxy, else the peer's.
std::string ClientAddress(const std::string& peer, const std::string& forwardedFor,
                          const std::vector<std::string>& trustedProxies);

class Service {
 public:
  // Brings the database's schema up to date (or, while the database is unreachable, keeps
  // trying on a task of its own) and listens; serving on tasks of its own until Stop. A
  // schema newer than this program's is an error.
  static Expected<std::unique_ptr<Service>> Start(ServiceOptions options,
                                                  std::shared_ptr<Database> db);
  ~Service();  // stops
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  int Port() const;
  // "http://HOST:PORT" + the base prefix.
  std::string BaseURL() const;
  // Stops accepting, ends the requests in progress and waits for every task.
  void Stop();

 private:
  struct Impl;
  explicit Service(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace norva::service
