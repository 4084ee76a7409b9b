/*
 * Checks the storage interface against both backends: values that come back unchanged, rollback,
 * schema creation under a race, and outages told apart from refusals. The parameterised tests run
 * once per backend through the instantiation near the end, on the database that the fixture's
 * test_ supplies. The last test needs no database, since it stops at the URL.
 */
#include "service/database.h"

#include <thread>

#include <gtest/gtest.h>

#include "service/schema.h"
#include "service/testing/test_database.h"

namespace norva::service {
namespace {

// Each test opens the database itself: the schema is part of what they test.
class DatabaseTest : public BackendTest {
 protected:
  DatabaseTest() { withSchema_ = false; }
};

TEST_P(DatabaseTest, ValuesComeBackAsTheyWentInAndNeverBecomeSql) {
  auto db = test_->Open();
  ASSERT_TRUE(db);
  ASSERT_FALSE(db->Execute("CREATE TABLE t (i BIGINT, r DOUBLE PRECISION, s TEXT, b " +
                           std::string(db->Kind() == Dialect::kSqlite ? "BLOB" : "BYTEA") + ")"));
  // The least int64 is written as a subtraction because its digits alone do not fit the type. The
  // texts hold quotes, a statement and placeholder signs, which would change the SQL if they were
  // pasted into it.
  const std::vector<Params> cases = {
      {std::int64_t{-9223372036854775807 - 1}, 0.5, std::string("plain"), Blob{"\x00\x01\xff"}},
      {std::int64_t{1}, -1e300, std::string("it's'); DROP TABLE t; --"),
       Blob{std::string(3, '\0')}},
      {nullptr, nullptr, std::string("\xc8\x99i \xe2\x80\x94 $1 ? :name"), nullptr},
      {std::int64_t{0}, 0.0, std::string(), Blob{}},
  };
  for (const Params& values : cases) {
    ASSERT_FALSE(db->Execute("DELETE FROM t"));
    ASSERT_FALSE(db->Execute("INSERT INTO t (i, r, s, b) VALUES ($1, $2, $3, $4)", values));
    auto rows = db->Query("SELECT i, r, s, b FROM t");
    ASSERT_TRUE(rows) << rows.error().Message();
    ASSERT_EQ(rows->size(), 1u);
    // Comparing the variants checks the types too: a NULL that came back as empty text, or 0.0 as
    // the integer 0, would fail.
    EXPECT_EQ(rows->front().values, values);
  }
  // A parameter used twice, and out of order.
  auto rows = db->Query("SELECT $2 || $1 || $2", {std::string("a"), std::string("b")});
  ASSERT_TRUE(rows) << rows.error().Message();
  // $1 is "a" and $2 is "b", so the order 2, 1, 2 gives "bab".
  EXPECT_EQ(rows->front().Text(0), "bab");
}

TEST_P(DatabaseTest, ATransactionThatFailsLeavesNothing) {
  auto db = test_->Open();
  ASSERT_TRUE(db);
  ASSERT_FALSE(db->Execute("CREATE TABLE t (k BIGINT PRIMARY KEY)"));
  // The first insert succeeds, so the count of 0 below can only come from the rollback.
  const Error err = db->Transaction([](Connection& c) -> Error {
    NORVA_CHECK(c.Execute("INSERT INTO t (k) VALUES (1)"));
    return c.Execute("INSERT INTO t (k) VALUES (1)");  // a duplicate key
  });
  EXPECT_TRUE(err);
  EXPECT_FALSE(Is(err, ErrDatabaseUnavailable)) << "a refused statement is not an outage";
  EXPECT_EQ(db->Query("SELECT COUNT(*) FROM t")->front().Int(0), 0);
  // The connection is usable again afterwards.
  EXPECT_FALSE(db->Execute("INSERT INTO t (k) VALUES (2)"));
}

TEST_P(DatabaseTest, TheSchemaIsCreatedOnceEvenWhenInstancesStartTogether) {
  std::vector<std::thread> starts;
  std::vector<Error> errors(4);
  for (std::size_t i = 0; i < errors.size(); ++i) {
    // Each thread opens a Database of its own, as separate instances would, and writes only its
    // own element of `errors`; `i` is captured by value because the loop changes it.
    starts.emplace_back([&, i] {
      auto db = Database::Open(test_->Url());
      errors[i] = db ? MigrateSchema(**db) : db.error();
    });
  }
  for (auto& t : starts) t.join();
  for (const Error& err : errors) EXPECT_FALSE(err) << err.Message();
  auto db = test_->Open();
  ASSERT_TRUE(db);
  EXPECT_EQ(SchemaVersion(*db).value(), kSchemaVersion);
  EXPECT_EQ(db->Query("SELECT COUNT(*) FROM schema_version")->front().Int(0), 1);
}

TEST_P(DatabaseTest, ANewerSchemaIsRefusedAndLeftAlone) {
  auto db = test_->Open();
  ASSERT_TRUE(db);
  ASSERT_FALSE(db->Execute("UPDATE schema_version SET version = $1", {kSchemaVersion + 1}));
  const Error err = MigrateSchema(*db);
  ASSERT_TRUE(err);
  EXPECT_NE(err.Message().find("newer"), std::string::npos) << err.Message();
  EXPECT_EQ(SchemaVersion(*db).value(), kSchemaVersion + 1);
}

TEST_P(DatabaseTest, AnUnreachableDatabaseIsToldApartFromARefusal) {
  // SQLite cannot create a file in a folder that does not exist; a `host` that is a path makes
  // libpq look for a Unix socket there.
  const std::string url =
      GetParam() == Backend::kSqlite
          ? "sqlite:" + (test_->Dir() / "no-such-folder" / "x.db").string()
          : "postgresql://norva@/postgres?host=" + (test_->Dir() / "no-server").string();
  auto db = Database::Open(url);
  ASSERT_TRUE(db) << "opening connects only when needed";
  const Error err = (*db)->Execute("SELECT 1");
  EXPECT_TRUE(Is(err, ErrDatabaseUnavailable)) << err.Message();
}

INSTANTIATE_TEST_SUITE_P(Backends, DatabaseTest,
                         ::testing::Values(Backend::kSqlite, Backend::kPostgres), BackendName);

TEST(DatabaseOpen, RefusesUrlsOfOtherKindsWithoutRepeatingThem) {
  // The last URL lacks one letter of the scheme: a near miss must not echo the password either.
  for (std::string_view url : {"", "sqlite:", "mysql://u:secret@h/db", "postgresq://u:secret@h"}) {
    auto db = Database::Open(url);
    ASSERT_FALSE(db) << url;
    EXPECT_EQ(db.error().Message().find("secret"), std::string::npos);
  }
}

}  // namespace
}  // namespace norva::service
