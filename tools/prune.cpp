/*
 * Removes superseded releases from a store, then the chunk objects that no kept release names.
 * Under the store's lock, Prune reads the pointer and the release list, has KeptReleases mark what
 * stays, and gathers the chunk ids of the kept manifests in one set. Deleting starts only once
 * those manifests have all been read. PruneCommand checks the arguments, using ParseDuration for
 * the grace period, and turns the outcome into text and an exit status.
 */
#include "tools/prune.h"

#include <algorithm>

#include <charconv>
#include <cstdio>
#include <limits>
#include <unordered_set>

#include <fmt/format.h>

#include "tools/command_support.h"
#include "tools/store_lock.h"
#include "tools/store_reader.h"

namespace norva::tools {

namespace {

int PruneUsage() {
  std::fputs(
      "usage: norva-release prune --store STORE --keep N [--older-than DURATION] [--dry-run]\n",
      stderr);
  return 2;
}

// The releases to keep, by index into `releases` (oldest first).
std::vector<bool> KeptReleases(const std::vector<StoredRelease>& releases,
                               const PruneOptions& options,
                               const std::vector<std::string>& pointed) {
  const std::int64_t now = UnixNanos(options.now);
  const std::int64_t grace = std::chrono::nanoseconds(options.grace).count();
  const std::size_t n = releases.size();
  std::vector<bool> keep(n);
  // Age runs from when the next release came, not from a release's own time: with a 30-day grace,
  // one published 90 days ago and followed 10 days ago stays.
  for (std::size_t i = 0; i < n; ++i) {
    // n - i counts from the newest: with 5 releases and keep 2, i = 3 gives 2 and i = 4 gives 1,
    // so both stay. Clamping at 0 keeps a negative count from becoming a huge unsigned one.
    const bool newest = n - i <= static_cast<std::size_t>(std::max(0, options.keep));
    // The last release was never superseded; the others when the next one came.
    const bool recent = i + 1 == n || releases[i + 1].publishedNs > now - grace;
    keep[i] = newest || recent ||
              std::find(pointed.begin(), pointed.end(), releases[i].rel) != pointed.end();
  }
  return keep;
}

}  // namespace

Expected<PruneResult> Prune(const PruneOptions& options, const PruneProgressFn& progress) {
  // Publish and Promote take the same lock, so neither the pointer nor the releases read below
  // change under the prune.
  const FileLock lock = NORVA_TRY(LockStore(options.store));
  const depot::Latest latest = NORVA_TRY(ReadPointer(options.store));
  const std::vector<StoredRelease> releases = NORVA_TRY(ListReleases(options.store));
  // The current release and the announced one, which launchers are pre-loading.
  std::vector<std::string> pointed{latest.Manifest};
  if (latest.Upcoming) pointed.push_back(latest.Upcoming->Manifest);
  const std::vector<bool> keep = KeptReleases(releases, options, pointed);

  // Everything a kept release names; one that cannot be read stops the prune.
  std::unordered_set<std::string> named;
  // A chunk shared by several releases is one entry here, so its object stays as long as one kept
  // release names it.
  auto name_all = [&](const depot::Manifest& man) {
    for (const depot::File& f : man.Files) {
      for (const depot::Chunk& c : f.Chunks) named.insert(c.ID);
    }
  };
  // Read straight from the pointer, so a current manifest that cannot be read fails the prune
  // while the store is still whole, even if the listing lacks it.
  name_all(NORVA_TRY(ReadManifest(options.store, latest.Manifest, &latest)));
  if (latest.Upcoming) {
    const depot::Latest announced = depot::AnnouncedPointer(*latest.Upcoming);
    name_all(NORVA_TRY(ReadManifest(options.store, announced.Manifest, &announced)));
  }
  PruneResult result;
  for (std::size_t i = 0; i < releases.size(); ++i) {
    if (!keep[i]) continue;
    name_all(NORVA_TRY(ReadManifest(options.store, releases[i].rel)));
    result.kept.push_back(releases[i].version);
  }

  // Manifests first: a prune that stops half-way never leaves a release without objects.
  for (std::size_t i = 0; i < releases.size(); ++i) {
    if (keep[i]) continue;
    if (!options.dryRun) NORVA_CHECK(RemoveFile(options.store / PathFromUtf8(releases[i].rel)));
    result.releases.push_back(releases[i].version);
    result.manifestBytes += releases[i].size;
  }
  const std::int64_t started = UnixNanos(options.now);
  NORVA_CHECK(ForEachObject(options.store, [&](const StoredObject& o) -> Error {
    ++result.objects.objects;
    // An object written since the prune began may belong to a release being published.
    if (!named.contains(o.id) && o.mtimeNs < started) {
      if (!options.dryRun) NORVA_CHECK(RemoveFile(options.store / PathFromUtf8(o.rel)));
      ++result.objects.removed;
      result.objects.bytes += o.size;
    }
    if (progress) progress(result.objects);
    return {};
  }));
  return result;
}

std::optional<std::chrono::seconds> ParseDuration(std::string_view text) {
  if (text == "0") return std::chrono::seconds(0);
  if (text.size() < 2) return std::nullopt;
  std::int64_t count = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size() - 1, count);
  // from_chars accepts a minus sign, hence the check for negatives, and stops at the "." of
  // "1.5h", short of the unit.
  if (ec != std::errc() || end != text.data() + text.size() - 1 || count < 0) return std::nullopt;
  constexpr std::int64_t kDay = 24 * 3600;
  std::int64_t unit;
  switch (text.back()) {
    case 's':
      unit = 1;
      break;
    case 'm':
      unit = 60;
      break;
    case 'h':
      unit = 3600;
      break;
    case 'd':
      unit = kDay;
      break;
    case 'w':
      unit = 7 * kDay;
      break;
    default:
      return std::nullopt;
  }
  // Leaves room for the conversion to nanoseconds in KeptReleases: "106751d" passes and "106752d"
  // does not. It also keeps count * unit below from overflowing.
  if (count > std::numeric_limits<std::int64_t>::max() / unit / 1'000'000'000) return std::nullopt;
  return std::chrono::seconds(count * unit);
}

int PruneCommand(const std::vector<std::string>& args) {
  const auto flags = ParseFlags(args, {"store", "keep", "older-than"}, {"dry-run"});
  if (!flags || flags->value("store").empty() || !flags->words.empty()) return PruneUsage();
  PruneOptions options;
  options.store = PathFromUtf8(flags->value("store"));
  options.dryRun = flags->has("dry-run");
  const std::string keep = flags->value("keep");
  const auto [end, ec] = std::from_chars(keep.data(), keep.data() + keep.size(), options.keep);
  // The default in PruneOptions does not stand in for an empty --keep. 0 is allowed, and the last
  // release stays even then.
  if (keep.empty() || ec != std::errc() || end != keep.data() + keep.size() || options.keep < 0) {
    return PruneUsage();
  }
  // Tests for the flag itself, so an empty --older-than is a usage error and not the default
  // grace.
  if (flags->values.contains("older-than")) {
    const auto grace = ParseDuration(flags->value("older-than"));
    if (!grace) return PruneUsage();
    options.grace = *grace;
  }

  Pace pace;
  const char* verb = options.dryRun ? "would remove" : "removed";
  // Progress goes to stderr, which leaves stdout to the result.
  auto result = Prune(options, [&](const PruneProgress& p) {
    if (!pace.due()) return;
    fmt::print(stderr, "prune: {} objects looked at, {} {} ({})\n", p.objects, verb, p.removed,
               Amount(p.bytes));
  });
  if (!result) {
    fmt::print(stderr, "norva-release prune: {}\n", result.error().Message());
    return 1;
  }
  for (const std::string& v : result->releases) fmt::print("{} release {}\n", verb, v);
  const PruneProgress& o = result->objects;
  const std::int64_t freed = o.bytes + result->manifestBytes;
  fmt::print("{} {} releases and {} of {} chunk objects, {} {} ({} bytes); kept {} releases\n",
             verb, result->releases.size(), o.removed, o.objects, Amount(freed),
             options.dryRun ? "to free" : "freed", freed, result->kept.size());
  return 0;
}

}  // namespace norva::tools
