/*
 * Builds the JSON status document and decides when to build it again. A GameProbe thread connects
 * to the game server's ports on its own schedule and leaves the answer in an atomic, so no request
 * waits for a connect. Document hands out the cached text while it is fresh; otherwise one caller
 * at a time runs compute, which joins the release, the probe's answer and the database's values.
 * Release and database values survive from their last success, so one failing source leaves the
 * others current.
 */
#include "service/status.h"

#include <charconv>

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "base/strings.h"
#include "depot/patch_server.h"
#include "depot/pointer.h"
#include "service/content.h"
#include "service/reports.h"

namespace norva::service {
namespace {

// The whole text must be a decimal number from 1 to 65535. from_chars stops at the first character
// it cannot use, so without the test on `end` "80x" would pass as 80; empty or overflowing text is
// reported in `ec`.
std::optional<int> portNumber(std::string_view text) {
  int port = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (ec != std::errc() || end != text.data() + text.size() || port < 1 || port > 65535) {
    return std::nullopt;
  }
  return port;
}

bool connectsTo(const addrinfo& a, Clock::duration timeout) {
  const int fd = socket(a.ai_family, a.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a.ai_protocol);
  if (fd < 0) return false;
  bool ok = connect(fd, a.ai_addr, a.ai_addrlen) == 0;
  if (!ok && errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(timeout).count();
    int soError = 0;
    socklen_t len = sizeof soError;
    // poll also wakes for a refused connect, so SO_ERROR decides: 0 means the connection stands.
    ok = poll(&p, 1, static_cast<int>(ms)) == 1 &&
         getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) == 0 && soError == 0;
  }
  close(fd);
  return ok;
}

}  // namespace

Expected<GameServer> ParseGameServer(std::string_view text) {
  const auto bad = [&] {
    return std::unexpected(Errorf("game server {}: expected HOST:PORT[,PORT...]", Quote(text)));
  };
  // A bracketed address has colons of its own, so the one after "]" counts: "[::1]:80" gives 5 and
  // the host "::1". Without "]:", npos + 1 wraps to 0, which the next line refuses.
  const std::size_t colon = text.starts_with('[') ? text.find("]:") + 1 : text.rfind(':');
  if (colon == 0 || colon == std::string_view::npos || colon + 1 >= text.size()) return bad();
  GameServer game;
  std::string_view host = text.substr(0, colon);
  if (host.starts_with('[')) host = host.substr(1, host.size() - 2);
  if (host.empty()) return bad();
  game.host = std::string(host);
  std::string_view rest = text.substr(colon + 1);
  for (;;) {
    const std::size_t comma = rest.find(',');
    const auto port = portNumber(rest.substr(0, comma));
    if (!port) return bad();
    game.ports.push_back(*port);
    if (comma == std::string_view::npos) break;
    rest = rest.substr(comma + 1);
  }
  return game;
}

bool Connects(const std::string& host, int port, Clock::duration timeout) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return false;
  bool ok = false;
  // A name can resolve to several addresses; the first that accepts ends the loop, and each one
  // tried gets the full timeout.
  for (const addrinfo* a = found; a && !ok; a = a->ai_next) ok = connectsTo(*a, timeout);
  freeaddrinfo(found);
  return ok;
}

GameProbe::GameProbe(GameServer game, const StatusOptions& options)
    : game_(std::move(game)), options_(options), stop_(WithCancel(Background())) {
  task_ = std::thread([this] {
    do {
      bool all = !game_.host.empty() && !game_.ports.empty();
      for (int port : game_.ports) {
        if (!all || stop_->Done()) break;
        all = Connects(game_.host, port, options_.probeTimeout);
      }
      // Stored before the count goes up, so a caller that sees probes_ grow reads this result or a
      // later one.
      online_ = all;
      ++probes_;
    } while (!stop_->Sleep(options_.probeEvery));
  });
}

GameProbe::~GameProbe() {
  // The cancel ends the sleep between probes; join still waits for a connect already under way.
  stop_->Cancel();
  task_.join();
}

StatusFeed::StatusFeed(std::shared_ptr<Database> db, Path store, std::string pub, GameServer game,
                       const StatusOptions& options)
    : db_(std::move(db)),
      store_(std::move(store)),
      pub_(std::move(pub)),
      options_(options),
      probe_(std::move(game), options) {}

std::string StatusFeed::Document() {
  const auto fresh = [&] { return computedAt_ && Clock::now() - *computedAt_ < options_.cacheFor; };
  {
    std::lock_guard lock(mu_);
    if (fresh()) return document_;
  }
  std::unique_lock computing(computing_, std::try_to_lock);
  if (!computing) {
    {
      std::lock_guard lock(mu_);
      if (computedAt_) return document_;
    }
    computing.lock();
  }
  {
    // The previous holder of computing_ may have just stored a document, so look again before
    // computing another.
    std::lock_guard lock(mu_);
    if (fresh()) return document_;
  }
  // Runs without mu_, so other requests can still read the old document. The age counts from the
  // end of the computation: with cacheFor at 1 s, one that runs from 1.5 s to 1.7 s is fresh until
  // 2.7 s.
  std::string doc = compute();
  std::lock_guard lock(mu_);
  document_ = doc;
  computedAt_ = Clock::now();
  return doc;
}

std::string StatusFeed::compute() {
  if (auto raw = ReadFile(store_ / PathFromUtf8(depot::kLatestPath))) {
    if (auto latest = depot::VerifyLatest(*raw, pub_)) {
      version_ = latest->Version;
      buildId_ = latest->BuildID;
    }
  }
  // Each part the database gives is taken only when all of them could be read, so the
  // document never mixes a new news list with a notice that failed to load.
  auto news = ReadNews(*db_);
  auto notice = news ? ReadNotice(*db_) : Expected<std::string>(std::unexpected(news.error()));
  // Starts as an error and stays one when news or notice failed, so the test of `downloading`
  // below covers all three reads.
  Expected<Rows> downloading = std::unexpected(Error());
  if (notice) {
    // A launcher's report counts when it says "downloading", is recent, and no later report
    // of the same launcher follows it: each launcher counts once, by its last report, and
    // the index on (address, user_agent, id) answers the test for a later one.
    downloading = db_->Query(
        "SELECT COUNT(*) FROM reports AS r"
        " WHERE r.received_ms >= $1 AND r.phase = 'downloading' AND NOT EXISTS ("
        "  SELECT 1 FROM reports AS later WHERE later.address = r.address"
        "  AND later.user_agent = r.user_agent AND later.id > r.id)",
        {NowMs() - options_.downloadingWindow.count()});
  }
  if (downloading && !downloading->empty()) {
    fromDatabase_.newsJson = NewsJson(*news);
    fromDatabase_.notice = *notice;
    fromDatabase_.downloading = downloading->front().Int(0);
  }
  nlohmann::ordered_json doc = {{"version", version_},
                                {"build_id", buildId_},
                                {"game", {{"online", probe_.Online()}}},
                                {"news", nlohmann::ordered_json::parse(fromDatabase_.newsJson)},
                                {"notice", fromDatabase_.notice},
                                {"downloading", fromDatabase_.downloading}};
  // Bytes that are not UTF-8, in a notice for example, become U+FFFD; the default handler would
  // throw instead.
  return doc.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace norva::service
