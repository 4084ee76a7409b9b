// How long the service keeps what launchers sent: reports carry host names and the game's
// logs, so they are deleted once they are older than the operator's --keep.
#pragma once

#include <chrono>
#include <cstdint>
#include <thread>

#include "base/context.h"
#include "service/database.h"

namespace norva::service {

struct RetentionOptions {
  std::chrono::milliseconds keep = std::chrono::hours(24 * 30);
  Clock::duration every = std::chrono::hours(1);  // the deletion runs at start and then this often
};

// "30d", "12h", "90m", "45s": a whole number and a unit.
Expected<std::chrono::milliseconds> ParseKeep(std::string_view text);

struct Deleted {
  std::int64_t reports = 0;
  std::int64_t crashes = 0;
};

// Deletes the reports and crash reports received before `cutoffMs` (Unix milliseconds), at
// most `slice` rows per transaction.
Expected<Deleted> DeleteReceivedBefore(Database& db, std::int64_t cutoffMs,
                                       std::int64_t slice = 5000);

// Runs the deletion on a task of its own from the constructor to the destructor; a failed
// run (the database down) is simply tried again at the next.
class Retention {
 public:
  Retention(std::shared_ptr<Database> db, const RetentionOptions& options);
  ~Retention();
  Retention(const Retention&) = delete;
  Retention& operator=(const Retention&) = delete;

  std::uint64_t Runs() const { return runs_; }  // deletions ended, failed ones included

 private:
  std::shared_ptr<Database> db_;
  RetentionOptions options_;
  std::atomic<std::uint64_t> runs_ = 0;
  Ctx stop_;
  std::thread task_;
};

}  // namespace norva::service
