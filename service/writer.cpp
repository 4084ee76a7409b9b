/*
 * Turns single-row writes from many threads into group commits on one thread. Write queues a row
 * with a promise and blocks on its future; run gathers what is queued, commits it in one
 * transaction and fulfils the promises.
 */
#include "service/writer.h"

namespace norva::service {
namespace {

const Error ErrQueueFull = Error::Wrap("the database is not keeping up", ErrDatabaseUnavailable);

std::size_t bytesOf(const GroupWriter::Item& row) {
  if (const auto* r = std::get_if<ReportRow>(&row)) return r->body.size();
  const auto& c = std::get<CrashRow>(row);
  return (c.dump ? c.dump->size() : 0) + (c.crash_txt ? c.crash_txt->size() : 0) +
         (c.syserr ? c.syserr->size() : 0) + c.error.size();
}

Error insert(Connection& c, const GroupWriter::Item& row) {
  if (const auto* r = std::get_if<ReportRow>(&row)) return InsertReport(c, *r);
  return InsertCrash(c, std::get<CrashRow>(row));
}

}  // namespace

GroupWriter::GroupWriter(std::shared_ptr<Database> db, const WriterOptions& options)
    : db_(std::move(db)), options_(options), queue_(options.queue) {
  task_ = std::thread([this] { run(); });
}

GroupWriter::~GroupWriter() {
  queue_.Close();
  task_.join();
}

Error GroupWriter::Write(Item row) {
  Pending p{std::move(row), {}};
  std::future<Error> outcome = p.done.get_future();
  // Counted before the send: run may take the row at once, and subtracting first would wrap the
  // unsigned counter.
  ++waiting_;
  if (!queue_.TrySend(std::move(p))) {
    --waiting_;
    return ErrQueueFull;
  }
  return outcome.get();
}

void GroupWriter::run() {
  while (std::optional<Pending> first = queue_.Receive()) {
    std::vector<Pending> group;
    std::size_t bytes = bytesOf(first->row);
    group.push_back(std::move(*first));
    // The size is tested before a row is added, so the last one may pass the limit: at 31 MiB of
    // 32, a 5 MiB row still joins and ends the group at 36.
    while (group.size() < options_.maxGroup && bytes < options_.maxGroupBytes) {
      std::optional<Pending> next = queue_.TryReceive();
      if (!next) break;
      bytes += bytesOf(next->row);
      group.push_back(std::move(*next));
    }
    waiting_ -= group.size();
    const Error err = commit(group);
    for (Pending& p : group) p.done.set_value(err);
  }
}

Error GroupWriter::commit(std::vector<Pending>& group) {
  Error err = db_->Transaction([&](Connection& c) -> Error {
    for (const Pending& p : group) NORVA_CHECK(insert(c, p.row));
    return {};
  });
  // An unavailable database would fail each row again, and a group of one has already been tried
  // alone.
  if (!err || Is(err, ErrDatabaseUnavailable) || group.size() == 1) return err;
  // A row the database refused must not take the others of its group with it: each is tried
  // on its own, and only the refused ones fail.
  for (Pending& p : group) {
    p.done.set_value(db_->Transaction([&](Connection& c) { return insert(c, p.row); }));
  }
  // These promises are fulfilled; emptying the group keeps run from setting them twice, which
  // would throw.
  group.clear();
  return {};
}

}  // namespace norva::service
