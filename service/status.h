// The status document that GET {base}/status answers: the published release from the
// store's verified pointer, whether the game server answers, the operator's news and notice,
// and how many launchers are downloading.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/context.h"
#include "base/files.h"
#include "service/database.h"

namespace norva::service {

struct GameServer {
  std::string host;        // empty: no game server configured, the game counts as offline
  std::vector<int> ports;  // online when every one accepts a connection
};

// "HOST:PORT[,PORT...]", the host an IPv6 address in brackets.
Expected<GameServer> ParseGameServer(std::string_view text);

struct StatusOptions {
  Clock::duration cacheFor = std::chrono::seconds(1);  // a document is computed at most this often
  Clock::duration probeEvery =
      std::chrono::seconds(10);  // the game server's ports are tried this often
  Clock::duration probeTimeout = std::chrono::seconds(3);  // for each port's connect
  std::chrono::milliseconds downloadingWindow =
      std::chrono::seconds(60);  // a launcher's last report counts this long
};

// Tries the game server's ports on a task of its own, from the constructor to the destructor.
class GameProbe {
 public:
  GameProbe(GameServer game, const StatusOptions& options);
  ~GameProbe();
  GameProbe(const GameProbe&) = delete;
  GameProbe& operator=(const GameProbe&) = delete;

  // The last probe's result; false before the first one ended.
  bool Online() const { return online_; }
  // How many probes have ended, so that a caller can wait for a fresh one.
  std::uint64_t Probes() const { return probes_; }

 private:
  GameServer game_;
  StatusOptions options_;
  std::atomic<bool> online_ = false;
  std::atomic<std::uint64_t> probes_ = 0;
  Ctx stop_;
  std::thread task_;
};

// True when a TCP connection to host:port is accepted within `timeout`.
bool Connects(const std::string& host, int port, Clock::duration timeout);

// Shared by every request task.
class StatusFeed {
 public:
  // `pub` is the release key (its 32 bytes) that the store's latest.json must be signed with.
  StatusFeed(std::shared_ptr<Database> db, Path store, std::string pub, GameServer game,
             const StatusOptions& options = {});

  // The document as JSON. Computed again when the last one is older than cacheFor; when the
  // database fails, the last document computed with it, with the release and the game
  // server brought up to date (at a start with the database down: no news, no notice,
  // downloading 0).
  std::string Document();

 private:
  std::string compute();

  std::shared_ptr<Database> db_;
  Path store_;
  std::string pub_;
  StatusOptions options_;
  GameProbe probe_;

  // One computation at a time; while it runs, others take the last document (or, before
  // the first, wait for it).
  std::mutex computing_;
  std::mutex mu_;  // guards document_ and computedAt_
  std::string document_;
  std::optional<Clock::time_point> computedAt_;
  // What the database gave the last time it answered; guarded by computing_.
  struct FromDatabase {
    std::string newsJson = "[]";
    std::string notice;
    std::int64_t downloading = 0;
  } fromDatabase_;
  // The last release the pointer proved, kept while the store's file cannot be read or
  // proved (being replaced, say); guarded by computing_.
  std::string version_;
  std::string buildId_;
};

}  // namespace norva::service
