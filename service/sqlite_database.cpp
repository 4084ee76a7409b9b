// SQLite: one file in WAL mode, so that readers (the status, the dashboard) never wait for
// the writer and the writer never waits for them.
#include <sqlite3.h>

#include <chrono>
#include <thread>

#include "service/backends.h"

namespace norva::service {
namespace {

bool unavailable(int code) {
  switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_IOERR:
    case SQLITE_FULL:
    case SQLITE_CANTOPEN:
    case SQLITE_NOMEM:
    case SQLITE_READONLY:
      return true;
    default:
      return false;
  }
}

Error sqliteError(sqlite3* db, int code, std::string_view what) {
  Error err = Errorf("sqlite: {}: {}", what, db ? sqlite3_errmsg(db) : sqlite3_errstr(code));
  return unavailable(code) ? Error::Wrap(err.Message(), ErrDatabaseUnavailable) : err;
}

struct StatementCloser {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementCloser>;

// Runs `step` again while SQLite answers it busy without waiting, up to `limit`.
template <typename Step>
Error whileBusy(sqlite3* db, std::chrono::milliseconds limit, const Step& step) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    Error err = step();
    if (!err || (sqlite3_errcode(db) & 0xff) != SQLITE_BUSY ||
        std::chrono::steady_clock::now() >= until) {
      return err;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

class SqliteConnection : public Connection {
 public:
  explicit SqliteConnection(sqlite3* db) : db_(db) {}
  ~SqliteConnection() override { sqlite3_close_v2(db_); }

  Expected<Rows> Query(std::string_view sql, const Params& params) override {
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &raw, &tail);
    Statement stmt(raw);
    if (rc != SQLITE_OK) return std::unexpected(sqliteError(db_, rc, "prepare"));
    if (!stmt) return Rows{};  // only white space or a comment
    NORVA_CHECK(bind(stmt.get(), params));
    Rows rows;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) rows.push_back(row(stmt.get()));
    if (rc != SQLITE_DONE) return std::unexpected(sqliteError(db_, rc, "step"));
    return rows;
  }

 private:
  // Parameters are named $1, $2, ...: bound by name, so their order in the text is free.
  Error bind(sqlite3_stmt* stmt, const Params& params) {
    for (std::size_t i = 0; i < params.size(); ++i) {
      const std::string name = "$" + std::to_string(i + 1);
      const int index = sqlite3_bind_parameter_index(stmt, name.c_str());
      if (index == 0) continue;
      const Value& v = params[i];
      int rc = SQLITE_OK;
      if (const auto* n = std::get_if<std::int64_t>(&v)) {
        rc = sqlite3_bind_int64(stmt, index, *n);
      } else if (const auto* d = std::get_if<double>(&v)) {
        rc = sqlite3_bind_double(stmt, index, *d);
      } else if (const auto* s = std::get_if<std::string>(&v)) {
        rc = sqlite3_bind_text64(stmt, index, s->data(), s->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      } else if (const auto* b = std::get_if<Blob>(&v)) {
        rc = sqlite3_bind_blob64(stmt, index, b->bytes.data(), b->bytes.size(), SQLITE_TRANSIENT);
      } else {
        rc = sqlite3_bind_null(stmt, index);
      }
      if (rc != SQLITE_OK) return sqliteError(db_, rc, "bind");
    }
    return {};
  }

  static Row row(sqlite3_stmt* stmt) {
    Row r;
    const int n = sqlite3_column_count(stmt);
    r.values.reserve(static_cast<std::size_t>(n));
    for (int c = 0; c < n; ++c) {
      switch (sqlite3_column_type(stmt, c)) {
        case SQLITE_INTEGER:
          r.values.emplace_back(static_cast<std::int64_t>(sqlite3_column_int64(stmt, c)));
          break;
        case SQLITE_FLOAT:
          r.values.emplace_back(sqlite3_column_double(stmt, c));
          break;
        case SQLITE_TEXT:
          r.values.emplace_back(
              std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, c)),
                          static_cast<std::size_t>(sqlite3_column_bytes(stmt, c))));
          break;
        case SQLITE_BLOB: {
          const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt, c));
          const auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt, c));
          r.values.emplace_back(Blob{data ? std::string(data, size) : std::string()});
          break;
        }
        default:
          r.values.emplace_back(nullptr);
      }
    }
    return r;
  }

  sqlite3* db_;
};

class SqliteDatabase : public Database {
 public:
  SqliteDatabase(std::string path, const DatabaseOptions& options)
      : path_(std::move(path)), options_(options) {
    initPool(options.connections);
  }
  Dialect Kind() const override { return Dialect::kSqlite; }

 protected:
  Expected<std::unique_ptr<Connection>> connect() override {
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(
        path_.c_str(), &db,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE,
        nullptr);
    if (rc != SQLITE_OK) {
      Error err = sqliteError(db, rc, "open " + path_);
      sqlite3_close_v2(db);
      return std::unexpected(err);
    }
    auto c = std::make_unique<SqliteConnection>(db);
    sqlite3_busy_timeout(db, options_.busyTimeoutMs);
    // WAL: readers and the one writer do not block each other. FULL: a commit is on disk
    // before it returns, since a 200 promises the row is kept; grouped commits share the sync.
    // A new file turns to WAL only with no other connection in it, and SQLite refuses a
    // connection that would wait for that at once rather than calling the busy handler (the
    // two could wait for each other), so services or connections opening it together try
    // again.
    NORVA_CHECK(whileBusy(db, std::chrono::milliseconds(options_.busyTimeoutMs),
                          [&] { return c->Execute("PRAGMA journal_mode=WAL"); }));
    for (const char* pragma : {"PRAGMA synchronous=FULL", "PRAGMA foreign_keys=ON"}) {
      NORVA_CHECK(c->Execute(pragma));
    }
    return std::unique_ptr<Connection>(std::move(c));
  }
  std::string_view beginExclusive() const override { return "BEGIN IMMEDIATE"; }

 private:
  std::string path_;
  DatabaseOptions options_;
};

}  // namespace

std::unique_ptr<Database> OpenSqlite(std::string path, const DatabaseOptions& options) {
  return std::make_unique<SqliteDatabase>(std::move(path), options);
}

}  // namespace norva::service
