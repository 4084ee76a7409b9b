// The service's storage: one small interface over SQLite (embedded, the default) and
// PostgreSQL (for several instances behind one proxy). Every statement is parameterised:
// values never become part of the SQL text.
//
// Parameters are written $1, $2, ... in both dialects. Times are stored as milliseconds since
// the Unix epoch in BIGINT columns, so that per-hour groups are plain integer division in
// either dialect.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.h"

namespace norva::service {

// Bytes stored as a BLOB (SQLite) or BYTEA (PostgreSQL), never read as text.
struct Blob {
  std::string bytes;
  bool operator==(const Blob&) const = default;
};

using Value = std::variant<std::nullptr_t, std::int64_t, double, std::string, Blob>;

// One result row; column values in the order the query selects them. Integers come back as
// int64, reals as double, texts as string, BLOB/BYTEA as Blob, NULL as nullptr.
struct Row {
  std::vector<Value> values;

  bool IsNull(std::size_t column) const;
  // The column as an integer (0 for NULL); a real is truncated.
  std::int64_t Int(std::size_t column) const;
  // The column as a real (0 for NULL).
  double Real(std::size_t column) const;
  // The column as text (empty for NULL); a Blob's bytes as they are.
  std::string Text(std::size_t column) const;
};

using Rows = std::vector<Row>;
using Params = std::vector<Value>;

enum class Dialect { kSqlite, kPostgres };

// One open connection. Not shared between tasks at once: the Database hands each caller a
// connection of its own for the duration of a call.
class Connection {
 public:
  virtual ~Connection() = default;
  virtual Expected<Rows> Query(std::string_view sql, const Params& params) = 0;
  Error Execute(std::string_view sql, const Params& params = {}) {
    auto rows = Query(sql, params);
    return rows ? Error() : rows.error();
  }
};

// Errors that mean the database could not be reached, or the connection broke, as opposed to
// a statement the database refused. Callers answer 503 for these.
extern const Error ErrDatabaseUnavailable;

struct DatabaseOptions {
  // Connections kept open at once; each call takes one for its duration.
  int connections = 4;
  // SQLite: how long a writer waits for another process's lock before failing.
  int busyTimeoutMs = 5000;
  // PostgreSQL: the connect time-out, in seconds, and the longest statement.
  int connectTimeoutSeconds = 3;
  int statementTimeoutMs = 5000;
};

// A pool of connections to one database; safe to share between any number of tasks.
class Database {
 public:
  virtual ~Database() = default;

  // "sqlite:PATH" or "postgresql://..." (also "postgres://..."). Connects (and for SQLite
  // creates the file) only when a connection is first needed, so a database that is down
  // at start is no error yet; the schema is not touched: see OpenServiceDatabase.
  static Expected<std::unique_ptr<Database>> Open(std::string_view url,
                                                  const DatabaseOptions& options = {});

  virtual Dialect Kind() const = 0;

  // One statement on a connection of the pool, in a transaction of its own.
  Expected<Rows> Query(std::string_view sql, const Params& params = {});
  Error Execute(std::string_view sql, const Params& params = {});

  // Runs `work` inside one transaction on one connection: committed when `work` returns no
  // error and rolled back otherwise. The result is committed when this returns no error.
  Error Transaction(const std::function<Error(Connection&)>& work);
  // As Transaction, but the first writer to enter holds the write lock from the start
  // (SQLite's BEGIN IMMEDIATE; on PostgreSQL an advisory lock for `lockKey`), so that two
  // processes doing the same check-then-write cannot interleave.
  Error ExclusiveTransaction(std::int64_t lockKey, const std::function<Error(Connection&)>& work);

 protected:
  virtual Expected<std::unique_ptr<Connection>> connect() = 0;
  virtual std::string_view beginExclusive() const = 0;
  // Sets the pool's size; connections are opened on first use and again after one broke.
  void initPool(int connections);

 private:
  Expected<std::unique_ptr<Connection>> take();
  void giveBack(std::unique_ptr<Connection> c);
  Error inTransaction(std::string_view begin, std::optional<std::int64_t> lockKey,
                      const std::function<Error(Connection&)>& work);

  struct Pool;
  std::shared_ptr<Pool> pool_;
};

}  // namespace norva::service
