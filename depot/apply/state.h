// What the engine remembers about a game folder between runs (.norva/state.json), the
// names of the engine's own folder, and the atomic write every file in it goes through.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/error.h"
#include "base/files.h"

namespace norva::depot {

// One local file whose hash is known, as it was when it was hashed or written.
struct statEntry {
  std::int64_t Size = 0;
  std::int64_t MTime = 0;  // nanoseconds since the Unix epoch
  std::string SHA256;
  bool operator==(const statEntry&) const = default;
};

struct state {
  std::string Version;  // the release last installed completely; empty before the first
  std::string BuildID;
  // Keyed by the path relative to the game folder, "/"-separated.
  std::unordered_map<std::string, statEntry> Files;

  // Writes the state file of the game folder `dir` atomically.
  Error save(const Path& dir) const;
};

// The state of the game folder `dir`; a missing, unreadable or malformed file gives the
// empty state (a malformed entry is dropped, so that file is hashed again).
state loadState(const Path& dir);

// Creates the missing folders above `path`, writes `bytes` beside it under a ".tmp" name
// (a unique variant of it while another writer holds that name) and renames that over
// `path`. `path` is afterwards the old file or the complete new one; the temporary file
// never outlives a failure.
Error writeAtomic(const Path& path, std::string_view bytes);

// The engine's folder inside a game folder, and the files it keeps there.
Path engineDir(const Path& dir);
Path statePath(const Path& dir);
Path manifestCopyPath(const Path& dir);
Path cacheDir(const Path& dir);
// Chunks of an announced release fetched before it went live: one file per chunk named by
// its ID, holding its content like the cache's, and the announced version in "version".
Path preloadDir(const Path& dir);

}  // namespace norva::depot
