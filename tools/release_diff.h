// `norva-release diff`: what a player on one release of a store downloads to reach another,
// planned from the two manifests as the engine plans it for a folder that holds exactly the
// first release.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/files.h"
#include "depot/manifest.h"

namespace norva::tools {

struct ReleaseDiff {
  std::vector<std::string> added;    // paths of `to` that `from` lacks
  std::vector<std::string> changed;  // paths of both whose content differs
  std::vector<std::string> deleted;  // paths of `from` that leave the release
  std::int64_t downloadChunks = 0;   // distinct chunks no kept local file holds
  std::int64_t downloadBytes = 0;    // their objects' sizes in the store
  std::int64_t reusedBytes = 0;      // chunk bytes copied from the local files
};

// Fails when an object to download is missing from the store.
Expected<ReleaseDiff> DiffReleases(const Path& store, const depot::Manifest& from,
                                   const depot::Manifest& to);

// diff --store STORE [--json] FROM TO. Returns the exit status: 0, 1 on failure, 2 on a
// usage error.
int DiffCommand(const std::vector<std::string>& args);

}  // namespace norva::tools
