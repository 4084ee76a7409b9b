// The figures the operator's dashboard shows, read from the service's tables with
// parameterised queries and returned as the JSON documents of its API. Every text in them is
// as a launcher sent it: the page shows it as text.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "service/database.h"

namespace norva::service {

struct DashboardOptions {
  int maxHours = 24 * 30;                // the longest period one request may ask for
  int maxVersions = 8;                   // installed versions drawn one by one; the rest is "other"
  std::size_t maxGroups = 50;            // problem groups listed, most frequent first
  std::int64_t maxProblemRows = 200000;  // newest error rows grouped per request
  // How long the figures of one period are answered again without asking the database:
  // a million reports take seconds to count, and operators look at the same figures.
  std::chrono::seconds cacheFor{10};
};

// The period of a request: the `hours` whole hours (UTC) up to and including the one that
// holds `nowMs`.
struct Period {
  std::int64_t firstHour = 0;  // hours since the Unix epoch
  int hours = 0;
  std::int64_t fromMs() const { return firstHour * 3600000; }
};
Period PeriodEnding(std::int64_t nowMs, int hours);

// One entry per hour of the period, each figure an array in hour order:
//   hours            the hours' starts, in seconds since the epoch
//   launchers        launchers (address and User-Agent) that sent a report in that hour
//   versions         [{version, launchers, perHour}]: launchers by the installed version of
//                    their last report in the period, and per hour by every version reported
//   outcomes         {done, error, offline}: launchers that reported that phase
//   speedMedian, speedP90  nearest-rank percentiles of the speeds of "downloading" reports
//                    with a speed above 0, in MiB/s (null for an hour without one)
//   bytesGot, bytesReused  sums over launchers of their largest "done" report's figures
//   preload          launchers that sent a "preload" report
//   preloadTargets   [{version, launchers, bytesGot}]: by the release their last "preload"
//                    report names, with the bytes that report says they have
//   totals           the same over the whole period
Expected<nlohmann::json> Summary(Database& db, const Period& period,
                                 const DashboardOptions& options);

// {from, errors, crashes}: the period's start (seconds), and [{signature, count, first, last
// (seconds), versions, sample}] of the reports with an error and of the crash reports of the
// period, grouped by Signature of the error text, most frequent first; `sample` is the id of
// the group's newest row.
Expected<nlohmann::json> Problems(Database& db, const Period& period,
                                  const DashboardOptions& options);

// One row as the detail view shows it, or none when there is no such id.
Expected<std::optional<nlohmann::json>> ReportDetail(Database& db, std::int64_t id);
Expected<std::optional<nlohmann::json>> CrashDetail(Database& db, std::int64_t id);

// A crash report's dump as its gzip bytes, with the file name the launcher gave; none when
// the row or its dump does not exist.
struct Dump {
  std::string name;
  std::string gzip;
};
Expected<std::optional<Dump>> CrashDump(Database& db, std::int64_t id);

}  // namespace norva::service
