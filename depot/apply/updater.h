// The state of one update run and the operations of its phases. Private to the engine:
// `Update` (depot/update.h) is the only way in.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/files.h"
#include "base/sync.h"
#include "depot/apply/state.h"
#include "depot/manifest.h"
#include "depot/update.h"

namespace norva::depot {

// A local file that verification found at a candidate path, with its content hash.
struct localFile {
  std::string rel;  // relative to the game folder, "/"-separated
  std::string sha;
};

// Where the bytes of a chunk can be read locally.
struct source {
  Path path;  // absolute
  std::int64_t offset = 0;
};

// Chunk ID to a local source of its bytes.
using chunkIndex = std::unordered_map<std::string, source>;

// The local sources one file is assembled from, each opened once, by path.
using openFiles = std::unordered_map<Path::string_type, FileHandle>;

// What verification found: the files to patch (manifest order) and every candidate that
// exists on disk, matching or not.
struct verified {
  std::vector<const File*> need;
  std::vector<localFile> local;
};

// The bytes of one chunk, a view of the caller's chunk buffer valid until the next chunk
// is read; `fromDisk` when they came from a local file.
struct chunkBytes {
  std::string_view bytes;
  bool fromDisk = false;
};

// A new version of a file waiting beside its target (patch.cpp).
struct assembledFile;
// The advance downloads of one file, which may start before a patch task takes the file.
// They end before its assembly starts; a failed one cancels the rest.
struct aheadDownloads {
  explicit aheadDownloads(const Ctx& ctx) : scope(WithCancel(ctx)) {}
  const Ctx scope;
  FirstError failed;
  WaitGroup ended;
};

// Verification tasks; fixed, whatever `Parallel` says.
inline constexpr int kVerifyTasks = 4;
// Files assembled at once.
inline constexpr int kPatchTasks = 3;
// Attempts of one chunk download.
inline constexpr int kDownloadAttempts = 4;

class updater {
 public:
  // Applies the defaults of `opt`, loads the state of its folder and starts the clock.
  // `man` must outlive the run state.
  updater(const Manifest& man, Options opt);

  Options opt;
  const Manifest& man;
  state st;
  std::mutex stMu;  // guards st.Files and cut
  // The manifest of the release installed before, or null; `&man` when its stored copy
  // holds this very release.
  const Manifest* prev = nullptr;
  Clock::time_point start;
  // Chunk lists of the local files hashed in this run, by content hash.
  std::unordered_map<std::string, std::vector<Chunk>> cut;
  std::atomic<std::int64_t> got{0};
  std::atomic<std::int64_t> reused{0};
  std::int64_t toDownload = 0;  // set before patching starts
  std::atomic<std::int32_t> filesDone{0};
  std::int64_t toPatch = 0;                     // set before patching starts
  std::optional<Clock::time_point> lastReport;  // none yet: the first report always goes out
  std::mutex repMu;  // guards lastReport; one progress callback at a time
  std::atomic<std::shared_ptr<const std::string>> current;

  // The run's phases (update.cpp).
  // Sets `prev` from the stored copy, when it can be read and decoded.
  void loadPrevManifest();
  Path abs(std::string_view rel) const;
  Path cachePath(std::string_view id) const;
  Path preloadPath(std::string_view id) const;
  // In the cache or among the chunks pre-loaded for an announced release.
  bool inCache(std::string_view id) const;
  chunkIndex buildIndex(const std::vector<localFile>& local);
  // The compressed size of the distinct chunks of `need` that are neither local nor cached.
  std::int64_t plan(const std::vector<const File*>& need, const chunkIndex& index) const;
  Error patchAll(const Ctx& ctx, std::vector<const File*> need, const chunkIndex& index);

  // Verification (verify.cpp).
  Expected<verified> verify(const Ctx& ctx);
  Expected<std::string> localSHA(const std::string& rel, std::atomic<std::int64_t>& hashed);

  // Patching (patch.cpp).
  // Assembles and checks the new version of `f` beside its target; moving it into place
  // is `moveIntoPlace`, which the run may hold back while other files read the old one.
  Expected<std::shared_ptr<assembledFile>> patchFile(const Ctx& ctx, const File& f,
                                                     const chunkIndex& index, Semaphore& sem);
  Error moveIntoPlace(const File& f, assembledFile& built);
  // Queues the advance downloads of `f` on the run's download tasks, once per file, under a
  // child of `ctx`; returns the compressed bytes queued. patchFile waits for them.
  std::int64_t startAhead(const Ctx& ctx, const File& f, const chunkIndex& index, Semaphore& sem);
  Expected<chunkBytes> localChunk(const Chunk& c, const chunkIndex& index, openFiles& open,
                                  std::string& buffer);
  Expected<std::string_view> cachedChunk(const Chunk& c, std::string& buffer);
  // Fetches, proves and stores a chunk in the cache, or at `to`.
  Error download(const Ctx& ctx, const Chunk& c);
  Error download(const Ctx& ctx, const Chunk& c, const Path& to);

  // Cleanup and progress (cleanup.cpp, progress.cpp).
  int deleteObsolete();
  void report(Phase ph, bool force);
  void reportVerify(std::int64_t checked, std::int64_t hashed);

 private:
  std::optional<Manifest> prevDecoded_;

  struct flight;
  enum class slotWait { cancellable, always };

  Error fetchAhead(const Ctx& ctx, const File& f, const chunkIndex& index, Semaphore& sem);
  Expected<std::string> assemble(const Ctx& ctx, const File& f, const chunkIndex& index,
                                 Semaphore& sem, FileHandle& out);
  Expected<chunkBytes> chunkFor(const Ctx& ctx, const Chunk& c, const chunkIndex& index,
                                openFiles& open, std::string& buffer, Semaphore& sem);
  Error fetchOnce(const Ctx& ctx, const Chunk& c, Semaphore& sem, slotWait wait);
  Error fetchWithSlot(const Ctx& ctx, const Chunk& c, Semaphore& sem, slotWait wait);
  void record(const Path& target, const File& f);

  Expected<std::string_view> readCached(const Chunk& c, std::string& buffer);

  // The advance downloads of every file, taken by the run's download tasks (patchAll).
  Channel<std::function<void()>>* aheadQueue_ = nullptr;
  std::mutex aheadMu_;
  std::unordered_map<const File*, std::unique_ptr<aheadDownloads>> aheads_;  // by file

  // Chunk downloads in progress in this run, so that each distinct chunk is fetched once,
  // and the chunks this run has put into the cache (fetched again only once dropped).
  std::mutex flightsMu_;
  std::unordered_map<std::string, std::shared_ptr<flight>> flights_;
  std::unordered_set<std::string> fetched_;
};

}  // namespace norva::depot
