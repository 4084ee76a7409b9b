/*
 * Creates and upgrades the tables by running numbered steps of SQL, written once and adapted to
 * SQLite or PostgreSQL just before each statement runs. MigrateSchema reads the stored version,
 * runs the steps above it and records the new version, all in one exclusive transaction.
 * OpenServiceDatabase hands out a database only after that has succeeded.
 */
#include "service/schema.h"

#include <string>
#include <vector>

namespace norva::service {
namespace {

// Held by the transaction that creates or upgrades the schema, on PostgreSQL.
constexpr std::int64_t kMigrationLock = 0x4e6f72766153;

// The statements that take a database from version N-1 to N, at index N-1. "{id}" and
// "{blob}" stand for the dialect's own key and bytes types.
const std::vector<std::vector<std::string>>& migrations() {
  // A new layout is a further entry at the end, with kSchemaVersion raised to match. A database
  // already at version 1 skips the first entry, so edits to it would reach new databases only. The
  // indexes on received_ms suit the deletion by age.
  static const std::vector<std::vector<std::string>> steps = {
      {
          "CREATE TABLE reports ("
          " id {id},"
          " received_ms BIGINT NOT NULL,"
          " address TEXT NOT NULL,"
          " user_agent TEXT NOT NULL,"
          " launcher TEXT NOT NULL,"
          " local_version TEXT NOT NULL,"
          " target_version TEXT NOT NULL,"
          " phase TEXT NOT NULL,"
          " files_to_patch BIGINT NOT NULL,"
          " bytes_total BIGINT NOT NULL,"
          " bytes_got BIGINT NOT NULL,"
          " bytes_reused BIGINT NOT NULL,"
          " speed DOUBLE PRECISION NOT NULL,"
          " error TEXT,"
          " verify_failed_count BIGINT NOT NULL,"
          " body TEXT NOT NULL)",
          "CREATE INDEX reports_by_time ON reports (received_ms)",
          "CREATE INDEX reports_by_source ON reports (address, user_agent, id)",
          "CREATE TABLE crashes ("
          " id {id},"
          " received_ms BIGINT NOT NULL,"
          " address TEXT NOT NULL,"
          " user_agent TEXT NOT NULL,"
          " host TEXT NOT NULL,"
          " launcher TEXT NOT NULL,"
          " version TEXT NOT NULL,"
          " error TEXT NOT NULL,"
          " syserr TEXT,"
          " crash_txt_name TEXT,"
          " crash_txt TEXT,"
          " dmp_name TEXT,"
          " dump {blob},"
          " extra TEXT NOT NULL)",
          "CREATE INDEX crashes_by_time ON crashes (received_ms)",
          "CREATE TABLE news ("
          " position BIGINT PRIMARY KEY,"
          " date TEXT NOT NULL,"
          " title TEXT NOT NULL,"
          " text TEXT NOT NULL)",
          "CREATE TABLE settings (name TEXT PRIMARY KEY, value TEXT NOT NULL)",
      },
  };
  return steps;
}

std::string inDialect(std::string sql, Dialect d) {
  const auto replace = [&](std::string_view token, std::string_view with) {
    // The text put in must not hold the token itself, or this would not end.
    for (std::size_t at; (at = sql.find(token)) != std::string::npos;) {
      sql.replace(at, token.size(), with);
    }
  };
  // Both types number new rows by themselves, so the inserts leave out id.
  replace("{id}", d == Dialect::kSqlite ? "INTEGER PRIMARY KEY" : "BIGSERIAL PRIMARY KEY");
  replace("{blob}", d == Dialect::kSqlite ? "BLOB" : "BYTEA");
  return sql;
}

// Creates the version table when it is missing, so even asking for the version may write; both
// callers run it in a transaction. No row means 0, a database not set up yet.
Expected<std::int64_t> versionIn(Connection& c) {
  NORVA_CHECK(c.Execute("CREATE TABLE IF NOT EXISTS schema_version (version BIGINT NOT NULL)"));
  const Rows rows = NORVA_TRY(c.Query("SELECT version FROM schema_version", {}));
  return rows.empty() ? 0 : rows.front().Int(0);
}

}  // namespace

Expected<std::int64_t> SchemaVersion(Database& db) {
  std::int64_t version = 0;
  NORVA_CHECK(db.Transaction([&](Connection& c) -> Error {
    version = NORVA_TRY(versionIn(c));
    return {};
  }));
  return version;
}

Error MigrateSchema(Database& db) {
  const auto& steps = migrations();
  // An instance that waited for the lock reads the version after the first one is done, finds it
  // current and runs no step.
  return db.ExclusiveTransaction(kMigrationLock, [&](Connection& c) -> Error {
    const std::int64_t found = NORVA_TRY(versionIn(c));
    if (found > kSchemaVersion) {
      return Errorf("the database's schema is version {}, newer than this service's {}", found,
                    kSchemaVersion);
    }
    // From version 0 to 1 this runs steps[0]; from 1 it runs nothing.
    for (std::int64_t v = found + 1; v <= kSchemaVersion; ++v) {
      for (const std::string& sql : steps[static_cast<std::size_t>(v - 1)]) {
        if (Error err = c.Execute(inDialect(sql, db.Kind()))) {
          return Wrapf(err, "upgrading the schema to version {}", v);
        }
      }
    }
    if (found == kSchemaVersion) return {};
    // Delete and insert leave one row whether or not there was one; an UPDATE would change nothing
    // in a fresh, empty table.
    NORVA_CHECK(c.Execute("DELETE FROM schema_version"));
    return c.Execute("INSERT INTO schema_version (version) VALUES ($1)", {kSchemaVersion});
  });
}

Expected<std::unique_ptr<Database>> OpenServiceDatabase(std::string_view url,
                                                        const DatabaseOptions& options) {
  auto db = NORVA_TRY(Database::Open(url, options));
  NORVA_CHECK(MigrateSchema(*db));
  return db;
}

}  // namespace norva::service
