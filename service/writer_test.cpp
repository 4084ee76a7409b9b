#include "service/writer.h"

#include <thread>

#include <gtest/gtest.h>

#include "base/sync.h"
#include "base/testing/wait.h"
#include "service/testing/test_database.h"

namespace norva::service {
namespace {

ReportRow row(std::string target) {
  ReportRow r;
  r.origin = {NowMs(), "10.0.0.1", "NorvaLansator/2 (w)"};
  r.launcher = "NorvaLansator/2";
  r.phase = "downloading";
  r.target_version = std::move(target);
  r.body = "{}";
  return r;
}

using GroupWriterTest = BackendTest;

// PostgreSQL refuses a text that is not UTF-8 (the intake never lets one through; SQLite takes
// any bytes): the other rows of its commit must not fail with it.
TEST_P(GroupWriterTest, ARowTheDatabaseRefusesFailsAloneInItsGroup) {
  GroupWriter writer(db_);

  // Another connection holds the table, so the first row's commit waits and the next rows
  // queue up behind it as one group.
  auto holder = test_->Open();
  Channel<bool> release(1);
  Channel<bool> held(1);
  std::thread hold([&] {
    (void)holder->Transaction([&](Connection& c) -> Error {
      NORVA_CHECK(c.Execute("LOCK TABLE reports IN ACCESS EXCLUSIVE MODE"));
      held.TrySend(true);
      release.Receive();
      return {};
    });
  });
  ASSERT_TRUE(held.Receive());
  std::vector<std::thread> writers;
  std::vector<Error> errors(4);
  const std::vector<std::string> targets = {"first", "good-1", "bad-\xff", "good-2"};
  writers.emplace_back([&] { errors[0] = writer.Write(row(targets[0])); });
  const auto waitingForTheLock = [&] {
    auto n = db_->Query(
        "SELECT COUNT(*) FROM pg_stat_activity"
        " WHERE wait_event_type = 'Lock' AND datname = current_database()");
    return n && n->front().Int(0) == 1;
  };
  EXPECT_TRUE(norva::testing::WaitUntil(waitingForTheLock));
  for (std::size_t i = 1; i < targets.size(); ++i) {
    writers.emplace_back([&, i] { errors[i] = writer.Write(row(targets[i])); });
  }
  EXPECT_TRUE(norva::testing::WaitUntil([&] { return writer.Waiting() == 3; }));
  release.TrySend(true);
  hold.join();
  for (auto& t : writers) t.join();

  EXPECT_FALSE(errors[0]) << errors[0].Message();
  EXPECT_FALSE(errors[1]) << errors[1].Message();
  EXPECT_TRUE(errors[2]);
  EXPECT_FALSE(Is(errors[2], ErrDatabaseUnavailable)) << errors[2].Message();
  EXPECT_FALSE(errors[3]) << errors[3].Message();
  auto rows = db_->Query("SELECT target_version FROM reports ORDER BY target_version");
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 3u);
  EXPECT_EQ((*rows)[0].Text(0), "first");
  EXPECT_EQ((*rows)[1].Text(0), "good-1");
  EXPECT_EQ((*rows)[2].Text(0), "good-2");
}

INSTANTIATE_TEST_SUITE_P(Backends, GroupWriterTest, ::testing::Values(Backend::kPostgres),
                         BackendName);

}  // namespace
}  // namespace norva::service
