/*
 * Turns posted JSON bodies into rows and writes those rows to the database. Each parser gets a
 * JSON object from parseObject, pulls typed keys out of it through a Reader, and gives up with an
 * error text at the first key that does not fit. The parsers leave the row's origin empty for the
 * caller to fill before an insert. Texts read from the keys keep their NULs in the row; the
 * inserts replace them.
 */
#include "service/reports.h"

#include <nlohmann/json.hpp>

#include "base/strings.h"
#include "base/time.h"

namespace norva::service {
namespace {

using Json = nlohmann::json;

// PostgreSQL texts cannot hold NUL, which a game's log may: it is stored as U+FFFD (the body
// keeps the exact text, escaped as JSON).
std::string storable(std::string s) {
  for (std::size_t at; (at = s.find('\0')) != std::string::npos;) s.replace(at, 1, "\xEF\xBF\xBD");
  return s;
}

// A missing text becomes null, while an empty one stays an empty text.
Value optionalText(const std::optional<std::string>& s) {
  if (!s) return nullptr;
  return storable(*s);
}

// Typed access to the keys of one JSON object, which it only refers to: the object has to outlive
// the Reader. Each getter copies the value out and returns an empty Error, or leaves `out`
// untouched and names the key.
class Reader {
 public:
  explicit Reader(const Json& object) : object_(object) {}

  Error Text(std::string_view key, std::string& out) {
    const Json* v = find(key);
    if (!v) return missing(key);
    if (!v->is_string()) return wrongType(key, "a string");
    out = v->get<std::string>();
    return {};
  }
  Error OptionalText(std::string_view key, std::optional<std::string>& out) {
    const Json* v = find(key);
    if (!v) return {};
    // A JSON null is found like any value and refused here; only leaving the key out counts as
    // none.
    if (!v->is_string()) return wrongType(key, "a string");
    out = v->get<std::string>();
    return {};
  }
  Error Integer(std::string_view key, std::int64_t& out) {
    const Json* v = find(key);
    if (!v) return missing(key);
    // The library counts unsigned numbers as integers too, and its parser stores those without a
    // minus sign as unsigned. So this branch takes the negative ones and the next the rest up to
    // 9223372036854775807; one more is refused, and so is 1.0, a float.
    if (v->is_number_integer() && !v->is_number_unsigned()) {
      out = v->get<std::int64_t>();
      return {};
    }
    if (v->is_number_unsigned() && v->get<std::uint64_t>() <= INT64_MAX) {
      out = static_cast<std::int64_t>(v->get<std::uint64_t>());
      return {};
    }
    return wrongType(key, "a 64-bit integer");
  }
  Error Number(std::string_view key, double& out) {
    const Json* v = find(key);
    if (!v) return missing(key);
    if (!v->is_number()) return wrongType(key, "a number");
    out = v->get<double>();
    return {};
  }

 private:
  const Json* find(std::string_view key) const {
    const auto it = object_.find(key);
    return it == object_.end() ? nullptr : &*it;
  }
  static Error missing(std::string_view key) { return Errorf("the key {} is missing", key); }
  static Error wrongType(std::string_view key, std::string_view what) {
    return Errorf("the key {} is not {}", key, what);
  }
  const Json& object_;
};

Expected<Json> parseObject(std::string_view body) {
  // With exceptions turned off, bad input comes back as a discarded value.
  Json doc = Json::parse(body, nullptr, false);
  if (doc.is_discarded()) return std::unexpected(Error::New("the body is not JSON"));
  if (!doc.is_object()) return std::unexpected(Error::New("the body is not a JSON object"));
  return doc;
}

}  // namespace

std::int64_t NowMs() {
  return UnixNanos(WallClock::now()) / 1'000'000;
}

Expected<ReportRow> ParseReport(std::string_view body) {
  const Json doc = NORVA_TRY(parseObject(body));
  Reader r(doc);
  ReportRow row;
  NORVA_CHECK(r.Text("launcher", row.launcher));
  NORVA_CHECK(r.Text("local_version", row.local_version));
  NORVA_CHECK(r.Text("target_version", row.target_version));
  NORVA_CHECK(r.Text("phase", row.phase));
  NORVA_CHECK(r.Integer("files_to_patch", row.files_to_patch));
  NORVA_CHECK(r.Integer("bytes_total", row.bytes_total));
  NORVA_CHECK(r.Integer("bytes_got", row.bytes_got));
  NORVA_CHECK(r.Integer("bytes_reused", row.bytes_reused));
  NORVA_CHECK(r.Number("speed", row.speed));
  NORVA_CHECK(r.OptionalText("error", row.error));
  // Only the number of paths gets a column; the paths themselves stay in the body. A missing key
  // leaves the count at 0, as an empty array does.
  if (const auto it = doc.find("verify_failed"); it != doc.end()) {
    if (!it->is_array())
      return std::unexpected(Error::New("the key verify_failed is not an array"));
    for (const Json& path : *it) {
      if (!path.is_string()) {
        return std::unexpected(
            Error::New("the key verify_failed holds a value that is not a string"));
      }
    }
    row.verifyFailedCount = static_cast<std::int64_t>(it->size());
  }
  // Dumping doc again would lose spacing, key order and repeated keys.
  row.body = std::string(body);
  return row;
}

Expected<CrashRow> ParseCrash(std::string_view body) {
  Json doc = NORVA_TRY(parseObject(body));
  Reader r(doc);
  CrashRow row;
  NORVA_CHECK(r.Text("host", row.host));
  NORVA_CHECK(r.Text("launcher", row.launcher));
  NORVA_CHECK(r.Text("version", row.version));
  NORVA_CHECK(r.Text("error", row.error));
  NORVA_CHECK(r.OptionalText("syserr", row.syserr));
  NORVA_CHECK(r.OptionalText("crash_txt_name", row.crash_txt_name));
  NORVA_CHECK(r.OptionalText("crash_txt", row.crash_txt));
  NORVA_CHECK(r.OptionalText("dmp_name", row.dmp_name));
  std::optional<std::string> dumpText;
  NORVA_CHECK(r.OptionalText("dmp_gz_b64", dumpText));
  if (dumpText) {
    row.dump = Base64Decode(*dumpText);
    if (!row.dump) return std::unexpected(Error::New("the key dmp_gz_b64 is not Base64"));
  }
  // What is left after this becomes extra: an unknown key "gpu" is stored as just that pair, and a
  // body without unknown keys stores {}. A key newly read above has to join this list, or it would
  // be stored twice.
  for (const char* known : {"host", "launcher", "version", "error", "syserr", "crash_txt_name",
                            "crash_txt", "dmp_name", "dmp_gz_b64"}) {
    doc.erase(known);
  }
  row.extra = doc.dump();
  return row;
}

Error InsertReport(Connection& c, const ReportRow& row) {
  return c.Execute(
      "INSERT INTO reports (received_ms, address, user_agent, launcher, local_version,"
      " target_version, phase, files_to_patch, bytes_total, bytes_got, bytes_reused, speed,"
      " error, verify_failed_count, body)"
      " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15)",
      {row.origin.receivedMs, storable(row.origin.address), storable(row.origin.userAgent),
       storable(row.launcher), storable(row.local_version), storable(row.target_version),
       storable(row.phase), row.files_to_patch, row.bytes_total, row.bytes_got, row.bytes_reused,
       row.speed, optionalText(row.error), row.verifyFailedCount, row.body});
}

// The values go by position, so their order has to follow the column list. extra goes without
// storable because dump() writes a NUL as an escape; the dump is wrapped in Blob to go as bytes,
// not text.
Error InsertCrash(Connection& c, const CrashRow& row) {
  return c.Execute(
      "INSERT INTO crashes (received_ms, address, user_agent, host, launcher, version, error,"
      " syserr, crash_txt_name, crash_txt, dmp_name, dump, extra)"
      " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13)",
      {row.origin.receivedMs, storable(row.origin.address), storable(row.origin.userAgent),
       storable(row.host), storable(row.launcher), storable(row.version), storable(row.error),
       optionalText(row.syserr), optionalText(row.crash_txt_name), optionalText(row.crash_txt),
       optionalText(row.dmp_name), row.dump ? Value(Blob{*row.dump}) : Value(nullptr), row.extra});
}

}  // namespace norva::service
