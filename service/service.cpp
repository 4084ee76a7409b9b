/*
 * Runs the HTTP service, which takes in reports and crashes and serves the status document and
 * admin routes, and which starts even while the database is unreachable. Start tries the schema,
 * builds Impl, binds the port, starts a retry thread if the schema is not ready, and then accepts
 * requests. A posted body passes the size check, the rate limiter, its parser and the writer in
 * that order. Stop, which the destructor calls, ends the retry thread and the serving.
 */
#include "service/service.h"

#include <charconv>
#include <thread>

#include <httplib.h>

#include "base/strings.h"
#include "depot/patch_server.h"
#include "net/http_serving.h"
#include "service/admin.h"
#include "service/schema.h"

namespace norva::service {
namespace {

using namespace std::chrono_literals;

using net::ListenAddress;

Expected<ListenAddress> parseListen(std::string_view text) {
  // The last colon splits host from port, so "[::1]:30001" gives the host ::1 once its brackets
  // are off.
  const std::size_t colon = text.rfind(':');
  const auto bad = [&] {
    return std::unexpected(Errorf("listen address {}: expected HOST:PORT", Quote(text)));
  };
  if (colon == std::string_view::npos || colon == 0) return bad();
  std::string_view host = text.substr(0, colon);
  const std::string_view port = text.substr(colon + 1);
  ListenAddress a;
  const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), a.port);
  if (ec != std::errc() || end != port.data() + port.size() || a.port < 0 || a.port > 65535) {
    return bad();
  }
  if (host.starts_with('[') && host.ends_with(']')) host = host.substr(1, host.size() - 2);
  if (host.empty()) return bad();
  a.host = std::string(host);
  return a;
}

void reply(httplib::Response& res, int status, std::string_view text) {
  res.status = status;
  res.set_content(std::string(text) + "\n", "text/plain; charset=utf-8");
}

}  // namespace

// The header counts only when the peer is a listed proxy, as a client can write what it likes into
// it. Then the last entry is used, the one a proxy appends: "a, b" gives "b". An empty last entry,
// as in "a,", falls back to the peer.
std::string ClientAddress(const std::string& peer, const std::string& forwardedFor,
                          const std::vector<std::string>& trustedProxies) {
  if (forwardedFor.empty() ||
      std::find(trustedProxies.begin(), trustedProxies.end(), peer) == trustedProxies.end()) {
    return peer;
  }
  const std::size_t comma = forwardedFor.rfind(',');
  const std::string_view last =
      TrimSpace(comma == std::string::npos ? std::string_view(forwardedFor)
                                           : std::string_view(forwardedFor).substr(comma + 1));
  return last.empty() ? peer : std::string(last);
}

// Everything a running service owns. Members are built in the order declared, so options and db
// have to come before the ones made from them. The object stays at one heap address, which the
// route handlers and the retry thread rely on through plain pointers.
struct Service::Impl {
  ServiceOptions options;
  ListenAddress address;
  std::shared_ptr<Database> db;
  RateLimiter limiter;
  GroupWriter writer;
  StatusFeed status;
  Retention retention;
  httplib::Server server;
  std::atomic<bool> schemaReady = false;
  Ctx stopping = WithCancel(Background());
  std::thread schemaTask;
  net::AcceptLoop serving;

  Impl(ServiceOptions o, std::shared_ptr<Database> d)
      : options(std::move(o)),
        db(std::move(d)),
        limiter(options.intake.rates),
        writer(db, options.intake.writer),
        status(db, options.store, options.pub, options.game, options.status),
        retention(db, options.retention) {}

  Origin origin(const httplib::Request& req) const {
    return {NowMs(),
            ClientAddress(req.remote_addr, req.get_header_value("X-Forwarded-For"),
                          options.trustedProxies),
            req.get_header_value("User-Agent")};
  }

  // `parse` turns the body into a row or an error whose text becomes the 400 answer. An oversized
  // body costs no token, while a malformed one does, since the limiter is asked before the parser.
  template <typename Parse>
  void intake(const httplib::Request& req, httplib::Response& res, std::size_t limit, Parse parse) {
    if (req.body.size() > limit) return reply(res, 413, "the body is too large");
    Origin from = origin(req);
    if (!limiter.Allow(from.address, from.userAgent, Clock::now())) {
      res.set_header("Retry-After", "1");
      return reply(res, 429, "too many requests");
    }
    auto row = parse(req.body);
    if (!row) return reply(res, 400, row.error().Message());
    row->origin = std::move(from);
    // Until the tables are ready the writer is not called, and the sender gets the same 503 as for
    // an unreachable database.
    const Error err = schemaReady ? writer.Write(std::move(*row)) : ErrDatabaseUnavailable;
    if (!err) return reply(res, 200, "ok");
    if (Is(err, ErrDatabaseUnavailable)) {
      res.set_header("Retry-After", "5");
      return reply(res, 503, "the reports cannot be stored right now");
    }
    reply(res, 500, "the report could not be stored");
  }

  void routes() {
    const std::string& base = options.base;
    server.Post(base + "/" + std::string(depot::kReportPath), [this](const auto& req, auto& res) {
      intake(req, res, options.intake.maxReportBody, ParseReport);
    });
    server.Post(base + "/" + std::string(depot::kCrashPath), [this](const auto& req, auto& res) {
      intake(req, res, options.intake.maxCrashBody, ParseCrash);
    });
    server.Get(base + "/" + std::string(depot::kStatusPath), [this](const auto&, auto& res) {
      res.set_header("Cache-Control", "no-cache");
      res.set_content(status.Document(), "application/json");
    });
    RegisterAdmin(server, {base, db, options.adminToken});
  }
};

Expected<std::unique_ptr<Service>> Service::Start(ServiceOptions options,
                                                  std::shared_ptr<Database> db) {
  const ListenAddress address = NORVA_TRY(parseListen(options.listen));
  while (options.base.ends_with('/')) options.base.pop_back();
  Error schema = MigrateSchema(*db);
  // An unreachable database is left to the retry thread; other errors, such as a newer schema,
  // stop the start.
  if (schema && !Is(schema, ErrDatabaseUnavailable)) return std::unexpected(schema);
  auto impl = std::make_unique<Impl>(std::move(options), std::move(db));
  impl->address = address;
  impl->schemaReady = !schema;
  httplib::Server& server = impl->server;
  // The server has one cap for all routes, so it gets the larger; intake holds each route to its
  // own.
  server.set_payload_max_length(
      std::max(impl->options.intake.maxReportBody, impl->options.intake.maxCrashBody));
  server.new_task_queue = [n = impl->options.workers] {
    return new httplib::ThreadPool(static_cast<std::size_t>(n));
  };
  server.set_read_timeout(impl->options.readTimeout);
  server.set_write_timeout(impl->options.readTimeout);
  server.set_keep_alive_timeout(impl->options.idleTimeout.count());
  server.set_keep_alive_max_count(100000);
  server.set_tcp_nodelay(true);
  impl->routes();

  // Bound before the retry thread starts: a failure here destroys Impl, and destroying a
  // std::thread not yet joined would end the program.
  NORVA_CHECK(net::Bind(server, impl->address, impl->options.listen));
  if (schema) {
    impl->schemaTask = std::thread([raw = impl.get()] {
      // Soon at first, for a database that is only a moment behind the service.
      Clock::duration wait = std::min<Clock::duration>(100ms, raw->options.schemaRetry);
      // Waits 100 ms, 200 ms, 400 ms and so on up to schemaRetry; a true Sleep means the service
      // is stopping.
      for (; !raw->stopping->Sleep(wait); wait = std::min(wait * 2, raw->options.schemaRetry)) {
        const Error err = MigrateSchema(*raw->db);
        if (!err) {
          raw->schemaReady = true;
          return;
        }
        // Anything but an unreachable database will not mend by waiting.
        if (!Is(err, ErrDatabaseUnavailable)) {
          fmt::print(stderr, "norva-service: {}\n", err.Message());
          return;
        }
      }
    });
  }
  impl->serving.Start(server);
  return std::unique_ptr<Service>(new Service(std::move(impl)));
}

Service::Service(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Service::~Service() {
  Stop();
}

int Service::Port() const {
  return impl_->address.port;
}

std::string Service::BaseURL() const {
  return net::HttpOrigin(impl_->address) + impl_->options.base;
}

void Service::Stop() {
  // Cancelled first, so that a sleeping retry thread wakes and the join below does not wait out
  // its pause. The joinable() test covers a start that needed no such thread and a second call, as
  // when the destructor follows Stop.
  impl_->stopping->Cancel();
  impl_->serving.Stop(impl_->server);
  if (impl_->schemaTask.joinable()) impl_->schemaTask.join();
}

}  // namespace norva::service
