// Pre-loading an announced release: planned as an update to it, fetched at a capped rate
// into the pre-load folder.
#include "depot/preload.h"

#include <algorithm>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "base/strings.h"
#include "depot/apply/disk_space.h"
#include "depot/apply/updater.h"

namespace norva::depot {

namespace {

constexpr std::string_view kVersionFile = "version";

// Spaces the starts of downloads so that, however many run at once, the bytes started
// never run ahead of the rate by more than the object that starts. Shared by the
// download tasks.
class pacer {
 public:
  explicit pacer(std::int64_t rate) : rate_(rate) {}

  // Waits for the turn of an object of `bytes`; the context's error when it ends first.
  Error take(const Ctx& ctx, std::int64_t bytes) {
    if (rate_ <= 0) return {};
    Clock::time_point at;
    {
      std::lock_guard lock(mu_);
      at = std::max(Clock::now(), next_);
      next_ = at + std::chrono::duration_cast<Clock::duration>(
                       std::chrono::duration<double>(static_cast<double>(bytes) / rate_));
    }
    return ctx->Sleep(at - Clock::now());
  }

 private:
  const std::int64_t rate_;
  std::mutex mu_;
  Clock::time_point next_{};
};

// The chunks an update to `man` would fetch that the cache does not hold, each once, in
// the order the update would need them.
std::vector<const Chunk*> planned(const updater& u, std::vector<const File*> need,
                                  const chunkIndex& index) {
  std::sort(need.begin(), need.end(),
            [](const File* a, const File* b) { return a->Path < b->Path; });
  std::unordered_set<std::string_view> seen;
  std::vector<const Chunk*> out;
  for (const File* f : need) {
    for (const Chunk& c : f->Chunks) {
      if (index.contains(c.ID) || !seen.insert(c.ID).second || Stat(u.cachePath(c.ID))) continue;
      out.push_back(&c);
    }
  }
  return out;
}

// A stored pre-load object that proves to be its chunk.
bool proves(const Path& path, const Chunk& c) {
  auto bytes = ReadFileHead(path, static_cast<std::size_t>(kMaxChunkSize) + 1);
  return bytes && static_cast<std::int64_t>(bytes->size()) == c.Size && HashHex(*bytes) == c.ID;
}

Options engineOptions(const PreloadOptions& p) {
  Options o;
  o.Dir = p.Dir;
  o.Fetch = p.Fetch;
  o.Target = p.Target;
  o.RetryWait = p.RetryWait;
  return o;
}

// The download tasks of one call and what they share.
class preloader {
 public:
  preloader(updater& u, const PreloadOptions& o, std::vector<const Chunk*> chunks)
      : u_(u), o_(o), chunks_(std::move(chunks)), pace_(o.Rate) {
    for (const Chunk* c : chunks_) {
      total_ += c->CSize;
      if (Stat(u_.preloadPath(c->ID))) have_ += c->CSize;
    }
  }

  Expected<PreloadResult> run(const Ctx& ctx) {
    const Ctx scope = WithCancel(ctx);
    report();
    {
      std::vector<std::jthread> tasks;
      const int n = o_.Parallel > 0 ? o_.Parallel : 2;
      for (int k = 0; k < n; ++k) {
        tasks.emplace_back([&] {
          for (std::size_t i = next_++; i < chunks_.size() && !scope->Done(); i = next_++) {
            if (Error e = take(scope, *chunks_[i])) {
              failed_.Offer(std::move(e));
              scope->Cancel();
            }
          }
        });
      }
    }
    if (Error e = failed_.Get()) return std::unexpected(e);
    NORVA_CHECK(ctx->Err());
    return PreloadResult{static_cast<std::int64_t>(chunks_.size()), fetched_, u_.got};
  }

 private:
  // One chunk at its turn: kept when its stored object proves, else fetched.
  Error take(const Ctx& ctx, const Chunk& c) {
    const Path path = u_.preloadPath(c.ID);
    if (Stat(path)) {
      if (proves(path, c)) return {};
      (void)RemoveFile(path);
      have_ -= c.CSize;
    }
    if (o_.WaitTurn) NORVA_CHECK(o_.WaitTurn(ctx));
    NORVA_CHECK(pace_.take(ctx, c.CSize));
    NORVA_CHECK(u_.download(ctx, c, path));
    ++fetched_;
    have_ += c.CSize;
    report();
    return {};
  }

  void report() {
    if (!o_.Progress) return;
    std::lock_guard lock(reportMu_);
    const double seconds = std::chrono::duration<double>(Clock::now() - u_.start).count();
    o_.Progress(
        {u_.man.Version, have_, total_, seconds > 0.5 ? static_cast<double>(u_.got) / seconds : 0});
  }

  updater& u_;
  const PreloadOptions& o_;
  const std::vector<const Chunk*> chunks_;
  pacer pace_;
  std::atomic<std::size_t> next_{0};
  std::int64_t total_ = 0;
  std::atomic<std::int64_t> have_{0};
  std::atomic<std::int64_t> fetched_{0};
  FirstError failed_;
  std::mutex reportMu_;  // one progress call at a time
};

}  // namespace

std::string PreloadedVersion(const std::string& dir) {
  auto text = ReadFileHead(preloadDir(PathFromUtf8(dir)) / kVersionFile, 256);
  return text ? std::string(TrimSpace(*text)) : std::string();
}

Error RemovePreload(const std::string& dir) {
  return RemoveAllBeneath(PathFromUtf8(dir), preloadDir({}));
}

Expected<PreloadResult> Preload(const Ctx& ctx, const Manifest& man, PreloadOptions opt) {
  NORVA_CHECK(man.Validate());
  if (PreloadedVersion(opt.Dir) != man.Version) NORVA_CHECK(RemovePreload(opt.Dir));
  updater u(man, engineOptions(opt));
  u.loadPrevManifest();
  const verified found = NORVA_TRY(u.verify(ctx));
  const chunkIndex index = u.buildIndex(found.local);
  // The same bound an update puts on itself, with what is still to be pre-loaded in place
  // of the cache it would fill.
  NORVA_CHECK(checkDiskSpace(u, found.need, index));
  std::vector<const Chunk*> chunks = planned(u, found.need, index);
  NORVA_CHECK(writeAtomic(preloadDir(PathFromUtf8(opt.Dir)) / kVersionFile, man.Version));
  preloader p(u, opt, std::move(chunks));
  return p.run(ctx);
}

}  // namespace norva::depot
