// PostgreSQL through libpq. Parameters go out separately from the statement (PQexecParams),
// texts as text and blobs as binary BYTEA; results come back as text and are typed by their
// column's type.
#include <libpq-fe.h>

#include "service/backends.h"

namespace norva::service {
namespace {

// Type identifiers of the catalogue (pg_type.oid); stable across PostgreSQL versions.
constexpr Oid kBoolOid = 16;
constexpr Oid kByteaOid = 17;
constexpr Oid kInt8Oid = 20;
constexpr Oid kInt2Oid = 21;
constexpr Oid kInt4Oid = 23;
constexpr Oid kFloat4Oid = 700;
constexpr Oid kFloat8Oid = 701;
// SUM over a BIGINT column comes back as NUMERIC, so cell reads such sums as doubles: whole
// numbers are exact up to 2^53.
constexpr Oid kNumericOid = 1700;

struct ResultCloser {
  void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultCloser>;

// Strips the trailing newlines and spaces of a libpq message; line breaks inside it stay. A null
// message gives empty text.
std::string firstLine(const char* message) {
  std::string text = message ? message : "";
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

Value cell(const PGresult* r, int row, int column) {
  // Comes first because PQgetvalue gives an empty string for NULL too.
  if (PQgetisnull(r, row, column)) return nullptr;
  const char* text = PQgetvalue(r, row, column);
  const auto size = static_cast<std::size_t>(PQgetlength(r, row, column));
  switch (PQftype(r, column)) {
    case kInt2Oid:
    case kInt4Oid:
    case kInt8Oid:
      return static_cast<std::int64_t>(std::strtoll(text, nullptr, 10));
    case kFloat4Oid:
    case kFloat8Oid:
    case kNumericOid:
      return std::strtod(text, nullptr);
    case kBoolOid:
      // "t" becomes 1 and "f" becomes 0, so a boolean is read through Row::Int like a number.
      return static_cast<std::int64_t>(text[0] == 't');
    case kByteaOid: {
      std::size_t length = 0;
      // The bytes arrive escaped, in BYTEA's text form. This decodes them into a buffer that libpq
      // allocates, which is copied into the Blob before PQfreemem releases it.
      unsigned char* bytes = PQunescapeBytea(reinterpret_cast<const unsigned char*>(text), &length);
      if (!bytes) return Blob{};
      Blob b{std::string(reinterpret_cast<const char*>(bytes), length)};
      PQfreemem(bytes);
      return b;
    }
    default:
      return std::string(text, size);
  }
}

// Owns its PGconn: the destructor closes it, which is how the pool gets rid of a broken
// connection.
class PostgresConnection : public Connection {
 public:
  explicit PostgresConnection(PGconn* c) : c_(c) {}
  ~PostgresConnection() override { PQfinish(c_); }

  Expected<Rows> Query(std::string_view sql, const Params& params) override {
    // Parallel arrays, one element per parameter. `values` points into `texts` and `params`, so
    // both must live until PQexecParams returns, and `texts` gets its full size at once because
    // growing it would move short strings. The zeros they start with mean text format and a type
    // for the server to infer.
    std::vector<std::string> texts(params.size());
    std::vector<const char*> values(params.size());
    std::vector<int> lengths(params.size());
    std::vector<int> formats(params.size());
    std::vector<Oid> types(params.size());
    for (std::size_t i = 0; i < params.size(); ++i) {
      const Value& v = params[i];
      // The null pointer left in `values` is SQL NULL; an empty text or Blob has a non-null
      // pointer and stays a value.
      if (std::holds_alternative<std::nullptr_t>(v)) continue;
      if (const auto* b = std::get_if<Blob>(&v)) {
        values[i] = b->bytes.data();
        lengths[i] = static_cast<int>(b->bytes.size());
        formats[i] = 1;
        types[i] = kByteaOid;
        continue;
      }
      if (const auto* n = std::get_if<std::int64_t>(&v)) {
        texts[i] = std::to_string(*n);
        types[i] = kInt8Oid;
      } else if (const auto* d = std::get_if<double>(&v)) {
        // fmt writes the shortest decimal that reads back as the same double, so no precision is
        // lost on the way.
        texts[i] = fmt::format("{}", *d);
        types[i] = kFloat8Oid;
      } else {
        texts[i] = std::get<std::string>(v);
      }
      values[i] = texts[i].c_str();
      lengths[i] = static_cast<int>(texts[i].size());
    }
    // libpq needs a terminating zero, which a string_view need not have.
    const std::string statement(sql);
    Result r(PQexecParams(c_, statement.c_str(), static_cast<int>(params.size()), types.data(),
                          values.data(), lengths.data(), formats.data(), 0));
    const ExecStatusType status = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
    // A statement that returns no rows, such as an INSERT, reports COMMAND_OK and has zero tuples,
    // so it gives empty Rows below.
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
      Error err = Errorf("postgresql: {}", firstLine(PQerrorMessage(c_)));
      // A refused statement leaves the connection OK and its error plain. A lost connection's
      // error is wrapped so that Is finds ErrDatabaseUnavailable and the pool drops the
      // connection.
      if (PQstatus(c_) != CONNECTION_OK) return std::unexpected(brokenWith(err));
      return std::unexpected(err);
    }
    Rows rows(static_cast<std::size_t>(PQntuples(r.get())));
    const int columns = PQnfields(r.get());
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
      auto& out = rows[static_cast<std::size_t>(i)].values;
      out.reserve(static_cast<std::size_t>(columns));
      for (int c = 0; c < columns; ++c) out.push_back(cell(r.get(), i, c));
    }
    return rows;
  }

 private:
  static Error brokenWith(const Error& err) {
    return Error::Wrap(err.Message(), ErrDatabaseUnavailable);
  }
  PGconn* c_;
};

class PostgresDatabase : public Database {
 public:
  PostgresDatabase(std::string url, const DatabaseOptions& options)
      : url_(std::move(url)), options_(options) {
    // Makes empty slots only; the server is first contacted when a caller takes one.
    initPool(options.connections);
  }
  Dialect Kind() const override { return Dialect::kPostgres; }

 protected:
  Expected<std::unique_ptr<Connection>> connect() override {
    const std::string timeout = std::to_string(options_.connectTimeoutSeconds);
    const std::string statementTimeout =
        "-c statement_timeout=" + std::to_string(options_.statementTimeoutMs);
    const char* keys[] = {"dbname", "connect_timeout", "options", "application_name", nullptr};
    const char* values[] = {url_.c_str(), timeout.c_str(), statementTimeout.c_str(),
                            "norva-service", nullptr};
    // The URL is expanded first; the keys after it (time-outs) take precedence over it.
    PGconn* c = PQconnectdbParams(keys, values, 1);
    if (!c)
      return std::unexpected(Error::Wrap("postgresql: out of memory", ErrDatabaseUnavailable));
    // libpq returns an object for a failed attempt as well: its message is copied out first, then
    // PQfinish must free it.
    if (PQstatus(c) != CONNECTION_OK) {
      Error err = Error::Wrap("postgresql: connect: " + firstLine(PQerrorMessage(c)),
                              ErrDatabaseUnavailable);
      PQfinish(c);
      return std::unexpected(err);
    }
    auto conn = std::make_unique<PostgresConnection>(c);
    // Notices (such as "relation already exists, skipping") are not the operator's concern.
    PQsetNoticeProcessor(
        c, [](void*, const char*) {}, nullptr);
    return std::unique_ptr<Connection>(std::move(conn));
  }
  // Plain BEGIN excludes nobody by itself; inTransaction takes the advisory lock right after it.
  std::string_view beginExclusive() const override { return "BEGIN"; }

 private:
  // Kept as long as the pool, since connect runs again whenever an empty slot is taken.
  std::string url_;
  DatabaseOptions options_;
};

}  // namespace

std::unique_ptr<Database> OpenPostgres(std::string url, const DatabaseOptions& options) {
  return std::make_unique<PostgresDatabase>(std::move(url), options);
}

}  // namespace norva::service
