/*
 * Lends each call one of a fixed number of pooled connections and leaves connecting and the
 * exclusive BEGIN to the subclasses. Open picks the backend by the URL's prefix; Query and
 * inTransaction take a slot, run on its connection and put the slot back. ErrDatabaseUnavailable
 * steers this: a connection whose error carries it is dropped and its slot returns empty, so a
 * later take connects anew. The Row accessors convert whatever type a column holds.
 */
#include "service/database.h"

#include "base/sync.h"
#include "service/backends.h"

namespace norva::service {

const Error ErrDatabaseUnavailable = Error::New("the database is unavailable");

namespace {

template <typename... F>
struct overloaded : F... {
  using F::operator()...;
};

}  // namespace

bool Row::IsNull(std::size_t column) const {
  return std::holds_alternative<std::nullptr_t>(values.at(column));
}

// Text is parsed from its start: "12 MB" gives 12, while text with no leading number, or one
// beyond int64, gives 0, as does a Blob. A column index past the row's end throws, from values.at.
std::int64_t Row::Int(std::size_t column) const {
  return std::visit(overloaded{[](std::int64_t v) { return v; },
                               [](double v) { return static_cast<std::int64_t>(v); },
                               [](const std::string& v) -> std::int64_t {
                                 try {
                                   return std::stoll(v);
                                 } catch (const std::exception&) {
                                   return 0;
                                 }
                               },
                               [](const auto&) -> std::int64_t { return 0; }},
                    values.at(column));
}

double Row::Real(std::size_t column) const {
  return std::visit(
      overloaded{[](std::int64_t v) { return static_cast<double>(v); }, [](double v) { return v; },
                 [](const std::string& v) {
                   try {
                     return std::stod(v);
                   } catch (const std::exception&) {
                     return 0.0;
                   }
                 },
                 [](const auto&) { return 0.0; }},
      values.at(column));
}

std::string Row::Text(std::size_t column) const {
  return std::visit(
      overloaded{[](std::nullptr_t) { return std::string(); },
                 [](std::int64_t v) { return std::to_string(v); },
                 [](double v) { return fmt::format("{}", v); },
                 [](const std::string& v) { return v; }, [](const Blob& v) { return v.bytes; }},
      values.at(column));
}

// Free slots hold an empty pointer: their connection is opened when a caller takes them.
struct Database::Pool {
  // The channel is filled to its capacity with empty slots, so the number of slots is the limit on
  // open connections.
  explicit Pool(int size) : slots(static_cast<std::size_t>(size)) {
    for (int i = 0; i < size; ++i) (void)slots.TrySend(nullptr);
  }
  Channel<std::unique_ptr<Connection>> slots;
};

Expected<std::unique_ptr<Database>> Database::Open(std::string_view url,
                                                   const DatabaseOptions& options) {
  std::unique_ptr<Database> db;
  if (url.starts_with("sqlite:")) {
    const std::string path(url.substr(7));
    if (path.empty()) return std::unexpected(Error::New("database sqlite: names no file"));
    db = OpenSqlite(path, options);
  } else if (url.starts_with("postgresql://") || url.starts_with("postgres://")) {
    db = OpenPostgres(std::string(url), options);
  } else {
    // Not echoed: a database URL may carry a password.
    return std::unexpected(Error::New("the database must be sqlite:PATH or postgresql://..."));
  }
  return db;
}

// A size below 1 becomes 1: without a slot, take could never hand out a connection.
void Database::initPool(int connections) {
  pool_ = std::make_shared<Pool>(connections < 1 ? 1 : connections);
}

// Whoever takes a connection must return its slot through giveBack, once, also after an error;
// otherwise the pool is one smaller from then on.
Expected<std::unique_ptr<Connection>> Database::take() {
  std::optional<std::unique_ptr<Connection>> slot = pool_->slots.Receive();
  if (!slot) return std::unexpected(ErrDatabaseUnavailable);
  if (*slot) return std::move(*slot);
  auto fresh = connect();
  // The caller gets only the error and has nothing to give back, so the slot is returned here.
  if (!fresh) giveBack(nullptr);
  return fresh;
}

// A null connection is a valid argument and leaves the slot empty. TrySend finds room because the
// slot was taken out of the channel before.
void Database::giveBack(std::unique_ptr<Connection> c) {
  (void)pool_->slots.TrySend(std::move(c));
}

Expected<Rows> Database::Query(std::string_view sql, const Params& params) {
  auto c = NORVA_TRY(take());
  auto rows = c->Query(sql, params);
  // A broken connection is closed; the slot opens a new one next time.
  if (!rows && Is(rows.error(), ErrDatabaseUnavailable)) c.reset();
  giveBack(std::move(c));
  return rows;
}

Error Database::Execute(std::string_view sql, const Params& params) {
  auto rows = Query(sql, params);
  return rows ? Error() : rows.error();
}

Error Database::Transaction(const std::function<Error(Connection&)>& work) {
  return inTransaction("BEGIN", std::nullopt, work);
}

Error Database::ExclusiveTransaction(std::int64_t lockKey,
                                     const std::function<Error(Connection&)>& work) {
  return inTransaction(beginExclusive(), lockKey, work);
}

// One connection is held from BEGIN to the end, and `work` must use the Connection it is given: a
// call on the Database would run on another one, outside the transaction.
Error Database::inTransaction(std::string_view begin, std::optional<std::int64_t> lockKey,
                              const std::function<Error(Connection&)>& work) {
  auto c = NORVA_TRY(take());
  Error err = c->Execute(begin);
  // The advisory lock belongs to the transaction and ends with it, so it is taken after BEGIN.
  // SQLite has no use for the key: the statement from beginExclusive takes the write lock itself.
  if (!err && lockKey && Kind() == Dialect::kPostgres) {
    err = c->Execute("SELECT pg_advisory_xact_lock($1)", {*lockKey});
  }
  if (!err) err = work(*c);
  if (!err) {
    err = c->Execute("COMMIT");
  } else if (!Is(err, ErrDatabaseUnavailable)) {
    // After a failed BEGIN there is nothing to roll back; the error is kept either way.
    (void)c->Execute("ROLLBACK");
  }
  if (err && Is(err, ErrDatabaseUnavailable)) c.reset();
  giveBack(std::move(c));
  return err;
}

}  // namespace norva::service
