#include "service/retention.h"

#include <charconv>

#include "base/strings.h"
#include "base/time.h"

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
  if (ec != std::errc() || n <= 0 || ms == 0 || n > INT64_MAX / ms) {
    return std::unexpected(
        Errorf("keep {}: expected a duration such as 30d, 12h or 90m", Quote(text)));
  }
  return std::chrono::milliseconds(n * ms);
}

Expected<Deleted> DeleteReceivedBefore(Database& db, std::int64_t cutoffMs) {
  Deleted d;
  NORVA_CHECK(db.Transaction([&](Connection& c) -> Error {
    const Rows reports =
        NORVA_TRY(c.Query("DELETE FROM reports WHERE received_ms < $1 RETURNING id", {cutoffMs}));
    const Rows crashes =
        NORVA_TRY(c.Query("DELETE FROM crashes WHERE received_ms < $1 RETURNING id", {cutoffMs}));
    d.reports = static_cast<std::int64_t>(reports.size());
    d.crashes = static_cast<std::int64_t>(crashes.size());
    return {};
  }));
  return d;
}

Retention::Retention(std::shared_ptr<Database> db, const RetentionOptions& options)
    : db_(std::move(db)), options_(options), stop_(WithCancel(Background())) {
  task_ = std::thread([this] {
    do {
      const std::int64_t now = UnixNanos(WallClock::now()) / 1'000'000;
      (void)DeleteReceivedBefore(*db_, now - options_.keep.count());
      ++runs_;
    } while (!stop_->Sleep(options_.every));
  });
}

Retention::~Retention() {
  stop_->Cancel();
  task_.join();
}

}  // namespace norva::service
