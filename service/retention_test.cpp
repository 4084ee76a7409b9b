/*
 * Checks the deletion of old rows on both database backends, and the flag parsers and the rate
 * limiter without a database. The limiter's tests pass made-up instants instead of waiting, so
 * their counts are exact, while the retention test uses the real clock and leaves margins around
 * the cutoff.
 */
#include "service/retention.h"

#include <gtest/gtest.h>

#include "base/testing/wait.h"
#include "service/rate_limit.h"
#include "service/reports.h"
#include "service/status.h"
#include "service/testing/test_database.h"

namespace norva::service {
namespace {

using namespace std::chrono_literals;

class RetentionTest : public BackendTest {
 protected:
  void insertAt(std::int64_t ms) {
    ASSERT_FALSE(db_->Execute(
        "INSERT INTO reports (received_ms, address, user_agent, launcher, local_version,"
        " target_version, phase, files_to_patch, bytes_total, bytes_got, bytes_reused, speed,"
        " verify_failed_count, body) VALUES ($1, '', '', '', '', '', 'done', 0, 0, 0, 0, 0, 0, "
        "'{}')",
        {ms}));
    ASSERT_FALSE(db_->Execute(
        "INSERT INTO crashes (received_ms, address, user_agent, host, launcher, version, error,"
        " extra) VALUES ($1, '', '', '', '', '', '', '{}')",
        {ms}));
  }
  std::int64_t left(std::string_view table) {
    return db_->Query("SELECT COUNT(*) FROM " + std::string(table))->front().Int(0);
  }
};

TEST_P(RetentionTest, DeletesWhatIsOlderThanTheKeepAtStartAndKeepsTheRest) {
  const std::int64_t now = NowMs();
  const std::int64_t day = 86'400'000;
  // Two rows are past 30 days and two within. One at exactly 30 days would go or stay depending on
  // the milliseconds until the deletion reads the clock, hence the extra second.
  for (std::int64_t at : {now - 31 * day, now - 30 * day - 1000, now - 29 * day, now}) insertAt(at);
  {
    Retention retention(db_, {.keep = std::chrono::milliseconds(30 * day), .every = 1h});
    // Runs() rises only after a deletion has ended, and the next is an hour away, so the counts
    // below are settled.
    ASSERT_TRUE(norva::testing::WaitUntil([&] { return retention.Runs() >= 1; }));
  }
  EXPECT_EQ(left("reports"), 2);
  EXPECT_EQ(left("crashes"), 2);
  for (int i = 0; i < 5; ++i) insertAt(now - i);
  // The cutoff is exclusive, so now + 1 takes the row at now too. The 2 rows left and the 5 new
  // ones go in slices of 2, 2, 2 and 1.
  const Deleted d = DeleteReceivedBefore(*db_, now + 1, 2).value();
  EXPECT_EQ(d.reports, 7) << "slice after slice";
  EXPECT_EQ(d.crashes, 7);
  EXPECT_EQ(left("reports"), 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, RetentionTest,
                         ::testing::Values(Backend::kSqlite, Backend::kPostgres), BackendName);

TEST(ServiceFlags, ParsesWhatOperatorsWriteAndRefusesTheRest) {
  EXPECT_EQ(ParseKeep("30d").value(), std::chrono::hours(24 * 30));
  EXPECT_EQ(ParseKeep("12h").value(), std::chrono::hours(12));
  EXPECT_EQ(ParseKeep("90m").value(), std::chrono::minutes(90));
  // The long row of nines fits 64 bits, but not once turned into milliseconds.
  for (std::string_view bad : {"", "30", "d", "0d", "-1d", "1w", "1.5d", "99999999999999999d"}) {
    EXPECT_FALSE(ParseKeep(bad)) << bad;
  }
  EXPECT_EQ(ParseRateLimit("5/20")->perSecond, 5);
  EXPECT_EQ(ParseRateLimit("0.5/1")->burst, 1);
  EXPECT_EQ(ParseRateLimit("0")->perSecond, 0) << "no limit";
  for (std::string_view bad : {"", "5", "5/", "/20", "5/0", "-5/20", "a/b", "0/20"}) {
    EXPECT_FALSE(ParseRateLimit(bad)) << bad;
  }
  const GameServer game = ParseGameServer("game.example:30001,30102").value();
  EXPECT_EQ(game.host, "game.example");
  EXPECT_EQ(game.ports, (std::vector<int>{30001, 30102}));
  EXPECT_EQ(ParseGameServer("[::1]:30001").value().host, "::1");
  for (std::string_view bad : {"", "host", "host:", ":1", "host:0", "host:70000", "host:1,",
                               "host:1,,2", "[::1]", "h:1x"}) {
    EXPECT_FALSE(ParseGameServer(bad)) << bad;
  }
}

TEST(RateLimiter, RefillsAtItsRateUpToItsBurstForEachSourceApart) {
  RateLimiter limiter({.perSource = {2, 2}, .perAddress = {10, 3}, .maxTracked = 1000});
  const Clock::time_point t0{};
  EXPECT_TRUE(limiter.Allow("a", "1", t0));
  EXPECT_TRUE(limiter.Allow("a", "1", t0));
  EXPECT_FALSE(limiter.Allow("a", "1", t0)) << "the launcher's burst is spent";
  // Passes because the refusal before took nothing: the address still had 1 of its 3 tokens, which
  // goes now.
  EXPECT_TRUE(limiter.Allow("a", "2", t0)) << "another launcher of the same address";
  EXPECT_FALSE(limiter.Allow("a", "3", t0)) << "the address's burst is spent";
  EXPECT_TRUE(limiter.Allow("b", "1", t0)) << "another address";
  // In half a second the source earns 0.5 * 2 = 1 token and the address 5, capped at 3, so it is
  // the source's bucket that refuses the next request.
  EXPECT_TRUE(limiter.Allow("a", "1", t0 + 500ms)) << "one token back after half a second";
  EXPECT_FALSE(limiter.Allow("a", "1", t0 + 500ms));
}

TEST(RateLimiter, ForgetsQuietSourcesWhenItsTableIsFull) {
  RateLimiter limiter({.perSource = {1, 1}, .perAddress = {}, .maxTracked = 10});
  const Clock::time_point t0{};
  for (int i = 0; i < 9; ++i)
    EXPECT_TRUE(limiter.Allow("quiet-" + std::to_string(i), "x", t0 - 1h));
  EXPECT_TRUE(limiter.Allow("spent", "x", t0));
  // The table holds 10 here. The nine quiet buckets have refilled over the hour and go, while the
  // spent one has 0 tokens and stays; had it been forgotten too, it would come back full and the
  // last check would fail.
  EXPECT_TRUE(limiter.Allow("new", "x", t0)) << "room made by forgetting the quiet ones";
  EXPECT_FALSE(limiter.Allow("spent", "x", t0)) << "a source still over its rate is remembered";
}

}  // namespace
}  // namespace norva::service
