// The player's disk: whether a planned run can fit before anything is downloaded.
#pragma once

#include <cstdint>
#include <vector>

#include "base/error.h"
#include "depot/apply/updater.h"

namespace norva::depot {

// The fewest bytes the run must add to the game folder's file system at its peak: every
// chunk it downloads stays in the cache until the run ends, each file it patches replaces
// its old version only once it is whole, and nothing leaves before the end. Chunks taken
// from local files or already in the cache add nothing. The true peak is never lower.
std::int64_t peakBytes(const updater& u, const std::vector<const File*>& need,
                       const chunkIndex& index);

// "not enough free disk space: ..." when the run surely cannot fit in the free space of
// the game folder's file system; nothing when it may, or when that space is unknown.
Error checkDiskSpace(const updater& u, const std::vector<const File*>& need,
                     const chunkIndex& index);

}  // namespace norva::depot
