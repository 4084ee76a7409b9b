// `norva-release prune`: removes the releases of a store that no launcher can still be
// updating to, and the chunk objects that only they named.
//
// A launcher interrupted in the middle of an update resumes with the manifest it started
// from, so a release stays whole for a grace period after a newer one superseded it. A
// release's publishing time is its manifest file's modification time in the store (copy
// stores with their times kept); it is superseded when the next release is published.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/files.h"
#include "base/time.h"

namespace norva::tools {

struct PruneOptions {
  Path store;
  int keep = 1;  // the newest releases kept whatever their age
  std::chrono::seconds grace = std::chrono::hours(24 * 30);
  bool dryRun = false;                           // report what would go, remove nothing
  WallClock::time_point now = WallClock::now();  // the start of the prune
};

struct PruneProgress {
  std::int64_t objects = 0;  // objects looked at so far
  std::int64_t removed = 0;  // of them removed (or, in a dry run, to remove)
  std::int64_t bytes = 0;    // their bytes
};

struct PruneResult {
  std::vector<std::string> releases;  // versions removed, oldest first
  std::vector<std::string> kept;      // versions kept, oldest first
  std::int64_t manifestBytes = 0;
  PruneProgress objects;  // chunk objects removed
};

// Called after each object looked at, on the caller's task.
using PruneProgressFn = std::function<void(const PruneProgress&)>;

// Holds the store's lock throughout. Removes the manifests of the releases outside the
// newest `keep` that were superseded longer than `grace` before `now`, never the one the
// pointer names, then every object that no kept manifest lists and that is older than
// `now`. Fails before removing anything when the pointer or a kept manifest is unreadable.
Expected<PruneResult> Prune(const PruneOptions& options, const PruneProgressFn& progress = nullptr);

// "30d", "12h", "90m", "45s", "2w"; "0" for no grace at all.
std::optional<std::chrono::seconds> ParseDuration(std::string_view text);

// prune --store STORE --keep N [--older-than DURATION] [--dry-run]. Returns the exit
// status: 0, 1 on failure, 2 on a usage error.
int PruneCommand(const std::vector<std::string>& args);

}  // namespace norva::tools
