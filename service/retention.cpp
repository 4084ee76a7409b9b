/*
 * Parses how long rows are kept and deletes older ones, from a background thread that Retention
 * starts when built and joins when destroyed. Each round computes the cutoff from the wall clock,
 * clears reports and then crashes in slices, counts itself and sleeps until the next round or a
 * cancel.
 */
#include "service/retention.h"

#include <charconv>

#include "base/strings.h"
#include "service/reports.h"

namespace norva::service {

Expected<std::chrono::milliseconds> ParseKeep(std::string_view text) {
  std::int64_t n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  const std::string_view unit(end, text.data() + text.size() - end);
  std::int64_t ms = 0;
  if (unit == "d") ms = 86'400'000;
  if (unit == "h") ms = 3'600'000;
  if (unit == "m") ms = 60'000;
  if (unit == "s") ms = 1'000;
  // An unknown unit has to be caught before the division by ms. The last test keeps n * ms in
  // range: for days, n may be at most 106751991167.
  if (ec != std::errc() || n <= 0 || ms == 0 || n > INT64_MAX / ms) {
    return std::unexpected(
        Errorf("keep {}: expected a duration such as 30d, 12h or 90m", Quote(text)));
  }
  return std::chrono::milliseconds(n * ms);
}

Expected<Deleted> DeleteReceivedBefore(Database& db, std::int64_t cutoffMs, std::int64_t slice) {
  Deleted d;
  // In slices, each a transaction of its own, so that the writer of new reports never
  // waits long behind a day's worth of old ones.
  for (auto [table, count] : {std::pair{"reports", &d.reports}, {"crashes", &d.crashes}}) {
    const std::string sql = fmt::format(
        "DELETE FROM {0} WHERE id IN (SELECT id FROM {0} WHERE received_ms < $1 LIMIT $2)"
        " RETURNING id",
        table);
    for (;;) {
      const Rows gone = NORVA_TRY(db.Query(sql, {cutoffMs, slice}));
      *count += static_cast<std::int64_t>(gone.size());
      // A short slice means none are left: 7 rows in slices of 2 go as 2, 2, 2 and 1.
      if (static_cast<std::int64_t>(gone.size()) < slice) break;
    }
  }
  return d;
}

Retention::Retention(std::shared_ptr<Database> db, const RetentionOptions& options)
    : db_(std::move(db)), options_(options), stop_(WithCancel(Background())) {
  task_ = std::thread([this] {
    do {
      const std::int64_t now = NowMs();
      (void)DeleteReceivedBefore(*db_, now - options_.keep.count());
      ++runs_;
    } while (!stop_->Sleep(options_.every));
  });
}

Retention::~Retention() {
  // Cancelling ends the sleep, so join waits for a running deletion at most, not for `every`.
  stop_->Cancel();
  task_.join();
}

}  // namespace norva::service
