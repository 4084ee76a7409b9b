/*
 * Turns the stored launcher reports and crashes into the JSON of a dashboard. Summary passes one
 * `out` object through the section functions, each of which adds its own keys and its part of
 * "totals"; a failed query ends the run with its error. The hourly arrays all have one entry per
 * hour of the period, and slot maps an hour to its index in them. Problems groups error texts and
 * gives a sample id per group, which ReportDetail or CrashDetail then looks up.
 */
#include "service/dashboard_data.h"

#include <algorithm>
#include <map>
#include <set>

#include "service/signature.h"

namespace norva::service {
namespace {

using nlohmann::json;

constexpr std::int64_t kHourMs = 3600000;

// A launcher, as the status counts them: its address and User-Agent.
constexpr std::string_view kSource = "address, user_agent";

// One entry per hour, so an hour for which a query returns no row still shows 0.
json zeros(const Period& p) {
  return json(std::vector<std::int64_t>(p.hours, 0));
}
// Null keeps an hour without any measurement apart from a measured number.
json nulls(const Period& p) {
  return json(std::vector<std::nullptr_t>(p.hours, nullptr));
}

// The index of `hour` in the period's arrays, or -1 outside it.
int slot(const Period& p, std::int64_t hour) {
  // With firstHour 100 and 24 hours, hour 123 gives 23 and hour 124 gives -1. Most queries here
  // bound the time only from below, so callers must test for -1 before indexing.
  const std::int64_t i = hour - p.firstHour;
  return i >= 0 && i < p.hours ? static_cast<int>(i) : -1;
}

// Launchers that sent a report (`where` narrows which) in each hour of the period.
Expected<json> seenPerHour(Database& db, const Period& p, std::string_view where) {
  // The inner DISTINCT leaves one row per hour and launcher, so five reports within an hour count
  // once, while a launcher seen in two hours counts in both. `where` is pasted into the SQL as it
  // stands, so it must be empty or fixed text starting with " AND".
  const Rows rows = NORVA_TRY(db.Query(
      fmt::format("SELECT hour, COUNT(*) FROM (SELECT DISTINCT received_ms / {} AS hour, {} "
                  "FROM reports WHERE received_ms >= $1{}) AS seen GROUP BY hour",
                  kHourMs, kSource, where),
      {p.fromMs()}));
  json perHour = zeros(p);
  for (const Row& r : rows) {
    if (const int i = slot(p, r.Int(0)); i >= 0) perHour[i] = r.Int(1);
  }
  return perHour;
}

Error launchersPerHour(Database& db, const Period& p, json& out) {
  out["launchers"] = NORVA_TRY(seenPerHour(db, p, ""));
  const Rows reports =
      NORVA_TRY(db.Query("SELECT COUNT(*) FROM reports WHERE received_ms >= $1", {p.fromMs()}));
  // Counts reports, not launchers, so it can exceed the sum of the hourly array.
  out["totals"]["reports"] = reports.empty() ? 0 : reports.front().Int(0);
  return {};
}

// Each launcher's last row of the period (among those `where` admits), as the columns
// `columns` of a subquery named "last".
std::string lastPerLauncher(std::string_view columns, std::string_view where) {
  // Rows are numbered per launcher from the newest, and the id decides between two of the same
  // millisecond, so exactly one row gets number 1. `where` filters before the numbering: the
  // result is the last admitted row, not the last row if admitted. The text ends inside a WHERE
  // clause, so callers can append GROUP BY, and they must bind $1 to the start.
  return fmt::format(
      "(SELECT {0}, ROW_NUMBER() OVER (PARTITION BY {1} ORDER BY received_ms DESC, id DESC) "
      "AS newest FROM reports WHERE received_ms >= $1{2}) AS last WHERE newest = 1",
      columns, kSource, where);
}

Error versions(Database& db, const Period& p, const DashboardOptions& o, json& out) {
  // Ranks versions by the launchers whose last report names them. With maxVersions 2 and counts 5,
  // 3, 2 and 1, the list holds 5 and 3, "other" gets 3 and the total is 11. Sorting by name as
  // well keeps the order of equal counts stable.
  const Rows ranked = NORVA_TRY(
      db.Query(fmt::format("SELECT local_version, COUNT(*) FROM {} GROUP BY local_version "
                           "ORDER BY COUNT(*) DESC, local_version",
                           lastPerLauncher("local_version", "")),
               {p.fromMs()}));
  // Position of each listed version in `list`, used to find its series when the hourly rows
  // arrive.
  std::map<std::string, std::size_t> index;
  json list = json::array();
  std::int64_t other = 0;
  std::int64_t launchers = 0;  // each launcher has one last report
  for (const Row& r : ranked) {
    launchers += r.Int(1);
    if (list.size() < static_cast<std::size_t>(o.maxVersions)) {
      index[r.Text(0)] = list.size();
      list.push_back({{"version", r.Text(0)}, {"launchers", r.Int(1)}, {"perHour", zeros(p)}});
    } else {
      other += r.Int(1);
    }
  }
  out["totals"]["launchers"] = launchers;
  const bool hasOther = other > 0;
  // Must stay the last entry: the loop below finds it by list.size() - 1.
  if (hasOther) list.push_back({{"version", "other"}, {"launchers", other}, {"perHour", zeros(p)}});
  // Here the version is part of the DISTINCT, so a launcher that updates within an hour counts
  // under both its old and its new version.
  const Rows perHour = NORVA_TRY(db.Query(
      fmt::format("SELECT hour, local_version, COUNT(*) FROM (SELECT DISTINCT received_ms / {} "
                  "AS hour, {}, local_version FROM reports WHERE received_ms >= $1) AS seen "
                  "GROUP BY hour, local_version",
                  kHourMs, kSource),
      {p.fromMs()}));
  for (const Row& r : perHour) {
    const int i = slot(p, r.Int(0));
    const auto at = index.find(r.Text(1));
    // A version missing from the index either ranked below the limit or is no launcher's last one.
    // Both kinds go to "other" if that entry exists; without it, the row is skipped.
    if (i < 0 || (at == index.end() && !hasOther)) continue;
    json& series = list[at == index.end() ? list.size() - 1 : at->second]["perHour"];
    // Adds instead of assigning, because several versions can fall into "other" in the same hour.
    series[i] = series[i].get<std::int64_t>() + r.Int(2);
  }
  out["versions"] = std::move(list);
  return {};
}

// A launcher reports "done" twice at the end of an update (the engine's last snapshot, then
// the final report), so outcomes and bytes count each launcher once per hour.
Error outcomes(Database& db, const Period& p, json& out) {
  // The phase is part of the DISTINCT, so a launcher that fails and then succeeds within an hour
  // counts once under "error" and once under "done".
  const Rows rows = NORVA_TRY(db.Query(
      fmt::format("SELECT hour, phase, COUNT(*) FROM (SELECT DISTINCT received_ms / {} AS hour, "
                  "{}, phase FROM reports WHERE received_ms >= $1 "
                  "AND phase IN ('done', 'error', 'offline')) AS ended GROUP BY hour, phase",
                  kHourMs, kSource),
      {p.fromMs()}));
  // Creates all three phases up front, so one without rows still appears, and the additions below
  // have a number to read.
  for (const char* phase : {"done", "error", "offline"}) {
    out["outcomes"][phase] = zeros(p);
    out["totals"][phase] = 0;
  }
  for (const Row& r : rows) {
    const std::string phase = r.Text(1);
    // The total adds up the hourly counts: a launcher that finished in three different hours adds
    // 3.
    out["totals"][phase] = out["totals"][phase].get<std::int64_t>() + r.Int(2);
    if (const int i = slot(p, r.Int(0)); i >= 0) out["outcomes"][phase][i] = r.Int(2);
  }
  return {};
}

Error bytes(Database& db, const Period& p, json& out) {
  // MAX per launcher and hour absorbs the repeated "done" report: two reports of 500 bytes count
  // as 500, not 1000. The outer query then sums over launchers.
  const Rows rows = NORVA_TRY(db.Query(
      fmt::format("SELECT hour, SUM(got), SUM(reused) FROM (SELECT received_ms / {} AS hour, "
                  "MAX(bytes_got) AS got, MAX(bytes_reused) AS reused FROM reports "
                  "WHERE received_ms >= $1 AND phase = 'done' GROUP BY received_ms / {}, {}) "
                  "AS ended GROUP BY hour",
                  kHourMs, kHourMs, kSource),
      {p.fromMs()}));
  out["bytesGot"] = zeros(p);
  out["bytesReused"] = zeros(p);
  std::int64_t got = 0;
  std::int64_t reused = 0;
  for (const Row& r : rows) {
    got += r.Int(1);
    reused += r.Int(2);
    if (const int i = slot(p, r.Int(0)); i >= 0) {
      out["bytesGot"][i] = r.Int(1);
      out["bytesReused"][i] = r.Int(2);
    }
  }
  out["totals"]["bytesGot"] = got;
  out["totals"]["bytesReused"] = reused;
  return {};
}

// The speed at nearest rank ceil(q * n) among the `n` download reports in [fromMs, toMs).
Expected<json> speedAtRank(Database& db, std::int64_t fromMs, std::int64_t toMs, std::int64_t n,
                           int percent) {
  if (n == 0) return json(nullptr);
  // Adding 99 rounds the division up: 7 reports at 50 percent give 449 / 100 = 4, the fourth
  // smallest speed, read at OFFSET 3. With n and percent at least 1, the rank is at least 1 and
  // the offset never negative.
  const std::int64_t rank = (n * percent + 99) / 100;
  const Rows rows =
      NORVA_TRY(db.Query("SELECT speed FROM reports WHERE received_ms >= $1 AND received_ms < $2 "
                         "AND phase = 'downloading' AND speed > 0 ORDER BY speed LIMIT 1 OFFSET $3",
                         {fromMs, toMs, rank - 1}));
  // `n` was counted by an earlier query; if fewer rows match now, there may be none at the offset,
  // and the result is null.
  return rows.empty() ? json(nullptr) : json(rows.front().Real(0));
}

Error speeds(Database& db, const Period& p, json& out) {
  // The phase and speed conditions must match those in speedAtRank, since these counts become its
  // `n`. Each hour with data costs two more queries and the whole period another two, so 24 hours
  // take at most 51.
  const Rows counts = NORVA_TRY(
      db.Query(fmt::format("SELECT received_ms / {} AS hour, COUNT(*) FROM reports "
                           "WHERE received_ms >= $1 AND phase = 'downloading' AND speed > 0 "
                           "GROUP BY hour",
                           kHourMs),
               {p.fromMs()}));
  out["speedMedian"] = nulls(p);
  out["speedP90"] = nulls(p);
  std::int64_t all = 0;
  for (const Row& r : counts) {
    all += r.Int(1);
    const int i = slot(p, r.Int(0));
    if (i < 0) continue;
    // The hour number times its length is the start in milliseconds: hour 5 covers 18000000 up to,
    // but not including, 21600000.
    const std::int64_t from = r.Int(0) * kHourMs;
    out["speedMedian"][i] = NORVA_TRY(speedAtRank(db, from, from + kHourMs, r.Int(1), 50));
    out["speedP90"][i] = NORVA_TRY(speedAtRank(db, from, from + kHourMs, r.Int(1), 90));
  }
  const std::int64_t end = (p.firstHour + p.hours) * kHourMs;
  // Ranked over the reports themselves, as a median of the hourly medians would give a quiet hour
  // the same weight as a busy one.
  out["totals"]["speedMedian"] = NORVA_TRY(speedAtRank(db, p.fromMs(), end, all, 50));
  out["totals"]["speedP90"] = NORVA_TRY(speedAtRank(db, p.fromMs(), end, all, 90));
  return {};
}

Error preload(Database& db, const Period& p, json& out) {
  out["preload"] = NORVA_TRY(seenPerHour(db, p, " AND phase = 'preload'"));
  // Set before the early return, so these keys are present even when nobody pre-loads.
  out["preloadTargets"] = json::array();
  out["totals"]["preload"] = 0;
  out["totals"]["preloadGot"] = 0;
  // Until an announced release, no launcher pre-loads: no need to look for their last reports.
  const auto& hours = out["preload"];
  if (std::all_of(hours.begin(), hours.end(), [](const json& n) { return n == 0; })) return {};
  // Each launcher counts once, under the target of its last pre-load report, and adds only that
  // report's bytes_got to the sum.
  const Rows targets = NORVA_TRY(
      db.Query(fmt::format("SELECT target_version, COUNT(*), SUM(bytes_got) FROM {} "
                           "GROUP BY target_version ORDER BY COUNT(*) DESC, target_version",
                           lastPerLauncher("target_version, bytes_got", " AND phase = 'preload'")),
               {p.fromMs()}));
  std::int64_t launchers = 0;
  std::int64_t got = 0;
  for (const Row& r : targets) {
    launchers += r.Int(1);
    got += r.Int(2);
    out["preloadTargets"].push_back(
        {{"version", r.Text(0)}, {"launchers", r.Int(1)}, {"bytesGot", r.Int(2)}});
  }
  // Launchers of the whole period, so this can be less than the sum of "preload", where one
  // launcher counts in each hour it was seen.
  out["totals"]["preload"] = launchers;
  out["totals"]["preloadGot"] = got;
  return {};
}

// Rows of (id, received_ms, version, error text), grouped by the error's signature.
json groupBySignature(const Rows& rows, std::size_t maxGroups) {
  // What is known of the errors sharing a signature: `sample` is the id of the newest row, the one
  // received at lastMs.
  struct Group {
    std::int64_t count = 0;
    std::int64_t firstMs = 0;
    std::int64_t lastMs = 0;
    std::int64_t sample = 0;
    std::set<std::string> versions;
  };
  std::map<std::string, Group> groups;
  for (const Row& r : rows) {
    // A new signature starts with a zeroed group; count 0 marks it as such for the two tests
    // below, so the count may only rise after them.
    Group& g = groups[Signature(r.Text(3))];
    const std::int64_t at = r.Int(1);
    if (g.count == 0 || at < g.firstMs) g.firstMs = at;
    // Does not rely on the order of the rows. Of two received in the same millisecond, say ids 7
    // and 9, the higher id becomes the sample.
    if (g.count == 0 || at > g.lastMs || (at == g.lastMs && r.Int(0) > g.sample)) {
      g.lastMs = at;
      g.sample = r.Int(0);
    }
    ++g.count;
    g.versions.insert(r.Text(2));
  }
  std::vector<std::pair<std::string, Group>> sorted(groups.begin(), groups.end());
  // Most frequent first, and among equal counts the most recently seen, so the cut to maxGroups
  // drops the rarest.
  std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
    return a.second.count != b.second.count ? a.second.count > b.second.count
                                            : a.second.lastMs > b.second.lastMs;
  });
  if (sorted.size() > maxGroups) sorted.resize(maxGroups);
  json out = json::array();
  // Times go out in whole seconds. The versions run in reverse text order, not numeric order:
  // "1.9" comes before "1.10".
  for (const auto& [signature, g] : sorted) {
    out.push_back({{"signature", signature},
                   {"count", g.count},
                   {"first", g.firstMs / 1000},
                   {"last", g.lastMs / 1000},
                   {"versions", std::vector<std::string>(g.versions.rbegin(), g.versions.rend())},
                   {"sample", g.sample}});
  }
  return out;
}

// A column that a left-out key leaves NULL: null or its text.
json optionalText(const Row& r, std::size_t column) {
  return r.IsNull(column) ? json(nullptr) : json(r.Text(column));
}

}  // namespace

Period PeriodEnding(std::int64_t nowMs, int hours) {
  Period p;
  p.hours = std::max(hours, 1);
  // The current, still unfinished hour is the last of the period: in hour 1000 with 24 hours,
  // firstHour is 977 and index 23 is hour 1000.
  p.firstHour = nowMs / kHourMs - p.hours + 1;
  return p;
}

Expected<json> Summary(Database& db, const Period& period, const DashboardOptions& options) {
  json out = {{"hours", json::array()}, {"totals", json::object()}};
  // Start of each hour in seconds, although the database keeps milliseconds.
  for (int i = 0; i < period.hours; ++i) out["hours"].push_back((period.firstHour + i) * 3600);
  NORVA_CHECK(launchersPerHour(db, period, out));
  NORVA_CHECK(versions(db, period, options, out));
  NORVA_CHECK(outcomes(db, period, out));
  NORVA_CHECK(bytes(db, period, out));
  NORVA_CHECK(speeds(db, period, out));
  NORVA_CHECK(preload(db, period, out));
  return out;
}

Expected<json> Problems(Database& db, const Period& period, const DashboardOptions& options) {
  // Newest first, so the limit leaves out the oldest rows; a group's count and "first" then cover
  // only the rows fetched. Both queries must keep the column order id, time, version, text that
  // groupBySignature reads by index.
  const Rows errors =
      NORVA_TRY(db.Query("SELECT id, received_ms, local_version, error FROM reports "
                         "WHERE received_ms >= $1 AND error IS NOT NULL AND error <> '' "
                         "ORDER BY received_ms DESC LIMIT $2",
                         {period.fromMs(), options.maxProblemRows}));
  const Rows crashes =
      NORVA_TRY(db.Query("SELECT id, received_ms, version, error FROM crashes "
                         "WHERE received_ms >= $1 ORDER BY received_ms DESC LIMIT $2",
                         {period.fromMs(), options.maxProblemRows}));
  // "truncated" is also true when exactly maxProblemRows rows exist, as the query cannot tell
  // whether more were left. Groups dropped by maxGroups do not set it.
  return json{
      {"from", period.fromMs() / 1000},
      {"errors", groupBySignature(errors, options.maxGroups)},
      {"crashes", groupBySignature(crashes, options.maxGroups)},
      {"truncated", static_cast<std::int64_t>(errors.size()) >= options.maxProblemRows ||
                        static_cast<std::int64_t>(crashes.size()) >= options.maxProblemRows}};
}

Expected<std::optional<json>> ReportDetail(Database& db, std::int64_t id) {
  const Rows rows = NORVA_TRY(db.Query(
      "SELECT id, received_ms, address, user_agent, body FROM reports WHERE id = $1", {id}));
  // An unknown id is an empty optional, distinct from the error of a failed query.
  if (rows.empty()) return std::nullopt;
  const Row& r = rows.front();
  // A body that is not valid JSON is still shown, as a plain string.
  json body = json::parse(r.Text(4), nullptr, false);
  return json{{"id", r.Int(0)},
              {"time", r.Int(1) / 1000},
              {"address", r.Text(2)},
              {"userAgent", r.Text(3)},
              {"body", body.is_discarded() ? json(r.Text(4)) : std::move(body)}};
}

Expected<std::optional<json>> CrashDetail(Database& db, std::int64_t id) {
  // The CASE fetches only whether a dump exists, not its bytes; CrashDump reads those.
  const Rows rows = NORVA_TRY(db.Query(
      "SELECT id, received_ms, address, user_agent, host, version, error, syserr, "
      "crash_txt_name, crash_txt, dmp_name, CASE WHEN dump IS NULL THEN 0 ELSE 1 END, extra "
      "FROM crashes WHERE id = $1",
      {id}));
  if (rows.empty()) return std::nullopt;
  const Row& r = rows.front();
  // Unlike a report's body, text that does not parse is replaced by an empty object, so "extra"
  // does not fall back to a string.
  json extra = json::parse(r.Text(12), nullptr, false);
  return json{{"id", r.Int(0)},
              {"time", r.Int(1) / 1000},
              {"address", r.Text(2)},
              {"userAgent", r.Text(3)},
              {"host", r.Text(4)},
              {"version", r.Text(5)},
              {"error", r.Text(6)},
              {"syserr", optionalText(r, 7)},
              {"crashTxtName", optionalText(r, 8)},
              {"crashTxt", optionalText(r, 9)},
              {"dmpName", optionalText(r, 10)},
              {"hasDump", r.Int(11) != 0},
              {"extra", extra.is_discarded() ? json::object() : std::move(extra)}};
}

Expected<std::optional<Dump>> CrashDump(Database& db, std::int64_t id) {
  const Rows rows = NORVA_TRY(
      db.Query("SELECT dmp_name, dump FROM crashes WHERE id = $1 AND dump IS NOT NULL", {id}));
  // Empty both for an unknown id and for a crash stored without a dump.
  if (rows.empty()) return std::nullopt;
  return Dump{rows.front().Text(0), rows.front().Text(1)};
}

}  // namespace norva::service
