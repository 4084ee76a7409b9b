// Pre-loading an announced release: its chunks that the game folder lacks are fetched in
// the background into the engine's pre-load folder, so that the update at go-live copies
// local bytes only. The update engine takes chunks from that folder as from its cache,
// proving each when it reads it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "depot/http.h"
#include "depot/manifest.h"

namespace norva::depot {

struct PreloadProgress {
  std::string Version;     // the announced release
  std::int64_t Have = 0;   // stored bytes of the planned chunks already in the folder
  std::int64_t Total = 0;  // stored bytes of every planned chunk
  double Speed = 0;        // bytes per second fetched by this call
};

struct PreloadOptions {
  std::string Dir;                 // the game folder (UTF-8)
  std::shared_ptr<Fetcher> Fetch;  // where chunk objects come from
  // Where a manifest file lives locally; absent: at its manifest path.
  std::function<std::string(std::string_view)> Target;
  // The most bytes per second fetched, over any span of time give or take one object;
  // 0 or less: no cap.
  std::int64_t Rate = 0;
  int Parallel = 2;  // chunk downloads at once; <= 0 means 2
  // Called before each chunk download; returns once downloads may go on, or the context's
  // error when it ends first (the launcher holds them while an update runs).
  std::function<Error(const Ctx&)> WaitTurn;
  // After planning and after each chunk stored; one call at a time.
  std::function<void(const PreloadProgress&)> Progress;
  // The unit of the pause between attempts of a chunk download: attempt k waits k times it.
  std::chrono::milliseconds RetryWait = std::chrono::seconds(2);
};

struct PreloadResult {
  std::int64_t Planned = 0;     // chunks that the folder lacked when planning
  std::int64_t Fetched = 0;     // chunks downloaded by this call
  std::int64_t Downloaded = 0;  // stored bytes received, retries included
};

// Plans `man` (an announced release, proved against its announcement) against the game
// folder as an update to it would, and fetches every planned chunk that neither a local
// file nor the cache nor the pre-load folder holds; a stored chunk that fails its proof is
// removed and fetched again. A pre-load of another release is removed first. Refused
// before anything is fetched when the pre-load and the update's peak would not fit on the
// disk. Blocks until done, failed or cancelled; what was stored stays for the next call.
Expected<PreloadResult> Preload(const Ctx& ctx, const Manifest& man, PreloadOptions opt);

// The release the game folder's pre-load folder holds chunks of; empty when none.
std::string PreloadedVersion(const std::string& dir);
// Removes the pre-load folder; a missing one is no error.
Error RemovePreload(const std::string& dir);

}  // namespace norva::depot
