/*
 * Compares two manifests of one store to work out what an update between them costs a player.
 * DiffCommand resolves both names to manifests through ReadNamedRelease, hands them to
 * DiffReleases and prints the result as text or as one JSON line. DiffReleases first collects the
 * chunks that local files can supply, then goes through the new files, and last looks for paths
 * that are gone. The store is only read.
 */
#include "tools/release_diff.h"

#include <cstdio>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/strings.h"
#include "depot/patch_server.h"
#include "depot/store.h"
#include "tools/command_support.h"
#include "tools/store_reader.h"

namespace norva::tools {

namespace {

int DiffUsage() {
  std::fputs(
      "usage: norva-release diff --store STORE [--json] FROM TO\n"
      "       (FROM and TO: versions, or current and upcoming as the pointer names them)\n",
      stderr);
  return 2;
}

std::string DiffJSON(const std::string& from, const std::string& to, const ReleaseDiff& d) {
  nlohmann::ordered_json j;
  j["from"] = from;
  j["to"] = to;
  j["added"] = d.added;
  j["changed"] = d.changed;
  j["deleted"] = d.deleted;
  j["download_chunks"] = d.downloadChunks;
  j["download_bytes"] = d.downloadBytes;
  j["reused_bytes"] = d.reusedBytes;
  // Indent -1 keeps the output on one line. The replace handler substitutes invalid UTF-8 in a
  // path, where the default handler would throw.
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// A release by its version, or "current" and "upcoming" for the ones the pointer names and
// announces.
Expected<depot::Manifest> ReadNamedRelease(const Path& store, const std::string& name) {
  // These two words always go through the pointer, so a release whose version is literally
  // "current" cannot be selected by that name.
  if (name != "current" && name != "upcoming") return ReadRelease(store, name);
  const depot::Latest latest = NORVA_TRY(ReadPointer(store));
  if (name == "current") return ReadManifest(store, latest.Manifest, &latest);
  if (!latest.Upcoming)
    return std::unexpected(Errorf("{} announces no release", depot::kLatestPath));
  const depot::Latest announced = depot::AnnouncedPointer(*latest.Upcoming);
  return ReadManifest(store, announced.Manifest, &announced);
}

}  // namespace

Expected<ReleaseDiff> DiffReleases(const Path& store, const depot::Manifest& from,
                                   const depot::Manifest& to) {
  ReleaseDiff d;
  // The keys here, in local and in planned are views into the two manifests, which must outlive
  // this function's work. kept_paths owns its strings because ToLower produces new ones.
  std::unordered_map<std::string_view, const depot::File*> old;
  for (const depot::File& f : from.Files) old[f.Path] = &f;
  // The engine copies chunks only from local files that stand at a path of the new
  // release; a file that leaves it is never a source.
  std::unordered_set<std::string_view> local;
  std::unordered_set<std::string> kept_paths;
  for (const depot::File& f : to.Files) {
    kept_paths.insert(ToLower(f.Path));
    const auto it = old.find(f.Path);
    if (it == old.end()) continue;
    // The old chunks count even when the file itself changes, since its previous content is still
    // on disk to copy from.
    for (const depot::Chunk& c : it->second->Chunks) local.insert(c.ID);
  }
  std::unordered_set<std::string_view> planned;
  for (const depot::File& f : to.Files) {
    const auto it = old.find(f.Path);
    if (it != old.end() && it->second->SHA256 == f.SHA256) continue;
    (it == old.end() ? d.added : d.changed).push_back(f.Path);
    for (const depot::Chunk& c : f.Chunks) {
      if (local.contains(c.ID)) {
        // Reused bytes count at every occurrence, downloads once per id. If a new file holds a
        // local 2 MiB chunk twice and an unknown one twice, that is 4 MiB reused and one chunk to
        // download.
        d.reusedBytes += c.Size;
        continue;
      }
      if (!planned.insert(c.ID).second) continue;
      const std::string rel = depot::ChunkPath(c.ID);
      auto info = Stat(store / PathFromUtf8(rel));
      if (!info) return std::unexpected(Wrapf(info.error(), "{} of {}", rel, Quote(f.Path)));
      ++d.downloadChunks;
      d.downloadBytes += info->size;
    }
  }
  for (const depot::File& f : from.Files) {
    // Compared in lower case, so a path that only changes its letter case is not reported as
    // deleted.
    if (!kept_paths.contains(ToLower(f.Path))) d.deleted.push_back(f.Path);
  }
  return d;
}

int DiffCommand(const std::vector<std::string>& args) {
  const auto flags = ParseFlags(args, {"store"}, {"json"});
  if (!flags || flags->value("store").empty() || flags->words.size() != 2) return DiffUsage();
  const Path store = PathFromUtf8(flags->value("store"));
  const std::string& from_version = flags->words[0];
  const std::string& to_version = flags->words[1];
  // The lambda gives NORVA_TRY a function to return from, so a failure of any of the three steps
  // ends in the one message below.
  auto diff = [&]() -> Expected<ReleaseDiff> {
    const depot::Manifest from = NORVA_TRY(ReadNamedRelease(store, from_version));
    const depot::Manifest to = NORVA_TRY(ReadNamedRelease(store, to_version));
    return DiffReleases(store, from, to);
  }();
  if (!diff) {
    fmt::print(stderr, "norva-release diff: {}\n", diff.error().Message());
    return 1;
  }
  if (flags->has("json")) {
    fmt::print("{}\n", DiffJSON(from_version, to_version, *diff));
    return 0;
  }
  fmt::print("{} -> {}: {} files added, {} changed, {} deleted\n", from_version, to_version,
             diff->added.size(), diff->changed.size(), diff->deleted.size());
  fmt::print("download: {} in {} chunks ({} bytes)\n", Amount(diff->downloadBytes),
             diff->downloadChunks, diff->downloadBytes);
  fmt::print("reused from the player's files: {} ({} bytes)\n", Amount(diff->reusedBytes),
             diff->reusedBytes);
  return 0;
}

}  // namespace norva::tools
