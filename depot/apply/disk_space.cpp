#include "depot/apply/disk_space.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <optional>
#include <unordered_set>

#include <fmt/format.h>

namespace norva::depot {

namespace {

// What the player's page shows: GiB with one decimal and a decimal comma.
std::string gb(std::int64_t bytes) {
  std::string text = fmt::format("{:.1f} GB", static_cast<double>(bytes) / (1 << 30));
  std::replace(text.begin(), text.end(), '.', ',');
  return text;
}

// The space this process may still write on the file system that holds `folder`, which
// need not exist yet.
std::optional<std::int64_t> freeSpace(const Path& folder) {
  std::error_code ec;
  Path dir = std::filesystem::absolute(folder, ec);
  if (ec) return std::nullopt;
  while (!std::filesystem::exists(dir, ec) && dir.has_relative_path()) dir = dir.parent_path();
  const std::filesystem::space_info info = std::filesystem::space(dir, ec);
  if (ec || info.available == static_cast<std::uintmax_t>(-1)) return std::nullopt;
  return static_cast<std::int64_t>(
      std::min<std::uintmax_t>(info.available, std::numeric_limits<std::int64_t>::max()));
}

std::int64_t oldSize(const Path& target) {
  auto info = Lstat(target);
  return info && info->kind == FileKind::kRegular ? info->size : 0;
}

}  // namespace

std::int64_t peakBytes(const updater& u, const std::vector<const File*>& need,
                       const chunkIndex& index) {
  if (need.empty()) return 0;
  std::unordered_set<std::string_view> fetched;
  std::int64_t cache = 0;
  for (const File* f : need) {
    for (const Chunk& c : f->Chunks) {
      if (index.contains(c.ID) || !fetched.insert(c.ID).second || u.inCache(c.ID)) continue;
      cache += c.Size;
    }
  }
  // Just before the last file moves into place, every other file has replaced its old
  // version and the last one's new content lies beside its old: the sum of the growths
  // plus the old size of that last file, whichever it turns out to be.
  std::int64_t growth = 0;
  std::int64_t lastOld = std::numeric_limits<std::int64_t>::max();
  for (const File* f : need) {
    const std::int64_t old = oldSize(u.abs(u.opt.Target(f->Path)));
    growth += f->Size - old;
    lastOld = std::min(lastOld, old);
  }
  return std::max<std::int64_t>(0, cache + growth + lastOld);
}

Error checkDiskSpace(const updater& u, const std::vector<const File*>& need,
                     const chunkIndex& index) {
  const std::int64_t peak = peakBytes(u, need, index);
  if (peak == 0) return {};
  const std::optional<std::int64_t> available = freeSpace(PathFromUtf8(u.opt.Dir));
  if (!available || peak <= *available) return {};
  return Errorf("not enough free disk space: the update needs {}, {} are free", gb(peak),
                gb(*available));
}

}  // namespace norva::depot
