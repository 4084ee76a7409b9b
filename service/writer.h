// The intake's one writer: rows from any number of request tasks are committed together, in
// groups of what arrived while the previous commit ran, and each caller learns the outcome
// of the commit that held its row. A caller told "committed" may answer 200.
#pragma once

#include <atomic>
#include <cstddef>
#include <future>
#include <memory>
#include <thread>
#include <variant>

#include "base/sync.h"
#include "service/database.h"
#include "service/reports.h"

namespace norva::service {

struct WriterOptions {
  std::size_t queue = 4096;              // rows waiting; beyond it Write fails at once
  std::size_t maxGroup = 512;            // rows in one commit
  std::size_t maxGroupBytes = 32 << 20;  // bytes of bodies in one commit
};

// Every Write is one row; the writer is shared by every request task.
class GroupWriter {
 public:
  GroupWriter(std::shared_ptr<Database> db, const WriterOptions& options = {});
  // Commits what is queued, then ends the writing task.
  ~GroupWriter();
  GroupWriter(const GroupWriter&) = delete;
  GroupWriter& operator=(const GroupWriter&) = delete;

  using Item = std::variant<ReportRow, CrashRow>;
  // Blocks until the row's commit ended: empty when the row is committed, otherwise why
  // not (ErrDatabaseUnavailable, wrapped, when the database could not take it).
  Error Write(Item row);
  // Rows queued and not yet taken into a commit.
  std::size_t Waiting() const { return waiting_; }

 private:
  struct Pending {
    Item row;
    std::promise<Error> done;
  };
  void run();
  Error commit(std::vector<Pending>& group);

  std::shared_ptr<Database> db_;
  WriterOptions options_;
  Channel<Pending> queue_;
  std::atomic<std::size_t> waiting_ = 0;
  std::thread task_;
};

}  // namespace norva::service
