// What the launchers post: progress reports (POST report) and crash reports (POST crash),
// checked against the launcher's formats and turned into rows of the reports and crashes
// tables.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "service/database.h"

namespace norva::service {

// The wall clock as rows count it: milliseconds since the Unix epoch.
std::int64_t NowMs();

// Where a row came from: filled in by the intake, not by the launcher.
struct Origin {
  std::int64_t receivedMs = 0;  // Unix time in milliseconds
  std::string address;
  std::string userAgent;
};

// One progress report; the fields are the report's keys.
struct ReportRow {
  Origin origin;
  std::string launcher;
  std::string local_version;
  std::string target_version;
  std::string phase;
  std::int64_t files_to_patch = 0;
  std::int64_t bytes_total = 0;
  std::int64_t bytes_got = 0;
  std::int64_t bytes_reused = 0;
  double speed = 0;
  std::optional<std::string> error;  // none when the key was left out
  std::int64_t verifyFailedCount = 0;
  std::string body;  // the whole body as it came, unknown keys included
};

// One crash report; the fields are the payload's keys, except the dump, which holds the
// gzip bytes that dmp_gz_b64 carried.
struct CrashRow {
  Origin origin;
  std::string host;
  std::string launcher;
  std::string version;
  std::string error;
  std::optional<std::string> syserr;
  std::optional<std::string> crash_txt_name;
  std::optional<std::string> crash_txt;
  std::optional<std::string> dmp_name;
  std::optional<std::string> dump;
  std::string extra;  // the keys this service does not know, as one JSON object
};

// The body checked against the report's format: every key the launcher always sends present
// with its type, the optional ones of their type when present, any JSON number as the speed.
// The error says what is wrong, for the 400 answer.
Expected<ReportRow> ParseReport(std::string_view body);
Expected<CrashRow> ParseCrash(std::string_view body);

// Inserts one row on a connection inside the caller's transaction.
Error InsertReport(Connection& c, const ReportRow& row);
Error InsertCrash(Connection& c, const CrashRow& row);

}  // namespace norva::service
