#include "base/build_record.h"

#include <algorithm>

namespace norva {

namespace {

// The start mark, kept reversed here so that this reader's own code never contains the
// mark it searches for.
std::string StartMark() {
  std::string mark = "\n1-DROCER-DLIUB-AVRON\x7f";
  std::reverse(mark.begin(), mark.end());
  return mark;
}

constexpr std::size_t kMaxRecord = 64 * 1024;

std::optional<BuildRecord> ParseRecord(std::string_view body) {
  const auto end = body.find('\x7f');
  if (end == std::string_view::npos || end > kMaxRecord) return std::nullopt;
  body = body.substr(0, end);
  BuildRecord record;
  while (!body.empty()) {
    const auto newline = body.find('\n');
    if (newline == std::string_view::npos) return std::nullopt;
    const std::string_view line = body.substr(0, newline);
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    record.emplace_back(std::string(line.substr(0, equals)), std::string(line.substr(equals + 1)));
    body.remove_prefix(newline + 1);
  }
  return record;
}

}  // namespace

Expected<BuildRecord> ReadBuildRecord(const Path& path) {
  const std::string data = NORVA_TRY(ReadFile(path));
  const std::string mark = StartMark();
  for (auto at = data.find(mark); at != std::string::npos; at = data.find(mark, at + 1)) {
    if (auto record = ParseRecord(std::string_view(data).substr(at + mark.size()))) return *record;
  }
  return std::unexpected(Errorf("{}: no build record", PathToUtf8(path)));
}

std::optional<std::string> BuildRecordValue(const BuildRecord& record, std::string_view key) {
  std::optional<std::string> value;
  for (const auto& [k, v] : record) {
    if (k == key) value = v;
  }
  return value;
}

}  // namespace norva
