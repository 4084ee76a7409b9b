// One update run: verify, plan, patch, clean up, record the installed release.
#include <algorithm>
#include <thread>
#include <unordered_set>

#include "depot/apply/disk_space.h"
#include "depot/apply/holds.h"
#include "depot/apply/updater.h"
#include "depot/pointer.h"
#include "depot/preload.h"

namespace norva::depot {

namespace {

// How far the downloads may run ahead of the files handed to the patch tasks.
constexpr std::size_t kLookaheadFiles = 64;
constexpr std::int64_t kLookaheadBytes = 64 << 20;

Options withDefaults(Options opt) {
  if (!opt.Target) opt.Target = [](std::string_view rel) { return std::string(rel); };
  if (!opt.CanDelete) opt.CanDelete = [](std::string_view) { return false; };
  if (opt.Parallel <= 0) opt.Parallel = 8;
  return opt;
}

// Best effort: without a copy the next run only fetches the manifest again.
void storeManifestCopy(const Path& dir, const Manifest& man,
                       const std::optional<std::string>& raw) {
  if (raw) {
    (void)writeAtomic(manifestCopyPath(dir), *raw);
  } else if (auto encoded = EncodeManifest(man)) {
    (void)writeAtomic(manifestCopyPath(dir), *encoded);
  }
}

}  // namespace

updater::updater(const Manifest& man, Options options)
    : opt(withDefaults(std::move(options))),
      man(man),
      st(loadState(PathFromUtf8(opt.Dir))),
      start(Clock::now()),
      current(std::make_shared<const std::string>()) {}

void updater::loadPrevManifest() {
  if (opt.ManifestIsCopy && opt.ManifestRaw) {
    prev = &man;
    return;
  }
  // The copy is the player's file as much as ours: one that does not decode within the
  // limits is simply no previous release.
  auto raw = ReadManifestCopy(PathFromUtf8(opt.Dir));
  if (!raw) return;
  // The usual check of an installed release: the same bytes need no decoding.
  if (opt.ManifestRaw && *raw == *opt.ManifestRaw) {
    prev = &man;
    return;
  }
  auto decoded = DecodeManifest(*raw, nullptr);
  if (!decoded) return;
  prevDecoded_ = std::move(*decoded);
  prev = &*prevDecoded_;
}

Path updater::abs(std::string_view rel) const {
  Path p = PathFromUtf8(rel);
  p.make_preferred();
  return CleanPath(PathFromUtf8(opt.Dir) / p);
}

Path updater::cachePath(std::string_view id) const {
  return cacheDir(PathFromUtf8(opt.Dir)) / PathFromUtf8(id);
}

Path updater::preloadPath(std::string_view id) const {
  return preloadDir(PathFromUtf8(opt.Dir)) / PathFromUtf8(id);
}

bool updater::inCache(std::string_view id) const {
  return Stat(cachePath(id)).has_value() || Stat(preloadPath(id)).has_value();
}

chunkIndex updater::buildIndex(const std::vector<localFile>& local) {
  // Only a content whose chunk list is known can be a source.
  std::unordered_map<std::string_view, const std::vector<Chunk>*> lists;
  if (prev && prev != &man) {
    for (const File& f : prev->Files) lists[f.SHA256] = &f.Chunks;
  }
  for (const File& f : man.Files) lists[f.SHA256] = &f.Chunks;
  {
    std::lock_guard lock(stMu);
    for (const auto& [sha, chunks] : cut) lists[sha] = &chunks;
  }
  chunkIndex index;
  for (const localFile& l : local) {
    const auto it = lists.find(l.sha);
    if (it == lists.end()) continue;
    const Path path = abs(l.rel);
    std::int64_t offset = 0;
    for (const Chunk& c : *it->second) {
      index.try_emplace(c.ID, source{path, offset});
      offset += c.Size;
    }
  }
  return index;
}

std::int64_t updater::plan(const std::vector<const File*>& need, const chunkIndex& index) const {
  std::unordered_set<std::string_view> seen;
  std::int64_t bytes = 0;
  for (const File* f : need) {
    for (const Chunk& c : f->Chunks) {
      if (index.contains(c.ID) || !seen.insert(c.ID).second || inCache(c.ID)) continue;
      bytes += c.CSize;
    }
  }
  return bytes;
}

Error updater::patchAll(const Ctx& ctx, std::vector<const File*> need, const chunkIndex& index) {
  std::sort(need.begin(), need.end(),
            [](const File* a, const File* b) { return a->Path < b->Path; });
  std::vector<Path> targets;
  for (const File* f : need) targets.push_back(abs(opt.Target(f->Path)));
  replaceHolds holds(need, targets, index);
  Semaphore downloads(opt.Parallel);
  const Ctx scope = WithCancel(ctx);
  FirstError failed;
  const auto fail = [&](const File& f, const Error& e) {
    failed.Offer(Wrapf(e, "{}", f.Path));
    scope->Cancel();  // the other files stop at their next check
  };

  // One pool of download tasks for the whole run, however many files it patches.
  std::size_t chunks = 1;
  for (const File* f : need) chunks += f->Chunks.size();
  Channel<std::function<void()>> ahead(chunks);
  aheadQueue_ = &ahead;
  std::vector<std::jthread> fetchers;
  for (int k = 0; k < opt.Parallel; ++k) {
    fetchers.emplace_back([&] {
      while (auto job = ahead.Receive()) (*job)();
    });
  }

  Channel<std::size_t> files(0);
  {
    std::vector<std::jthread> tasks;
    for (int k = 0; k < kPatchTasks; ++k) {
      tasks.emplace_back([&] {
        while (auto k = files.Receive()) {
          const File& f = *need[*k];
          if (scope->Done()) {
            holds.doneReading(*k);
            continue;
          }
          auto built = patchFile(scope, f, index, downloads);
          holds.doneReading(*k);
          if (!built) {
            fail(f, built.error());
            continue;
          }
          holds.ready(*k, [this, &f, &fail, built = *built] {
            if (Error e = moveIntoPlace(f, *built)) fail(f, e);
          });
        }
      });
    }
    // The downloads of the next files run while the patch tasks assemble and sync the
    // current ones: each file is queued before it is handed out, and a window of files
    // after it, up to a bound in files and in planned bytes.
    std::size_t queued = 0;
    std::int64_t queuedBytes = 0;  // of the files queued and not yet handed out
    std::vector<std::int64_t> planned(need.size());
    for (std::size_t k = 0; k < need.size(); ++k) {
      while (queued < need.size() && !scope->Done() &&
             (queued <= k || (queued < k + kLookaheadFiles && queuedBytes < kLookaheadBytes))) {
        planned[queued] = startAhead(scope, *need[queued], index, downloads);
        queuedBytes += planned[queued++];
      }
      files.Send(k);
      queuedBytes -= planned[k];
    }
    files.Close();
  }
  ahead.Close();
  fetchers.clear();
  aheadQueue_ = nullptr;
  if (Error e = failed.Get()) return e;
  return scope->Err();
}

namespace {
// A release this folder cannot hold would be patched again on every run, or fail on every
// run: refused before anything is downloaded.
Error checkWindowsNames(const Manifest& man) {
  std::vector<std::string_view> paths;
  paths.reserve(man.Files.size());
  for (const File& f : man.Files) paths.push_back(f.Path);
  return CheckWindowsNames(paths);
}
}  // namespace

Expected<Result> Update(const Ctx& ctx, const Manifest& man, Options opt) {
  NORVA_CHECK(man.Validate());
  if (WindowsFileNames()) NORVA_CHECK(checkWindowsNames(man));
  updater u(man, std::move(opt));
  u.loadPrevManifest();
  const Path dir = PathFromUtf8(u.opt.Dir);
  Result res;
  res.Version = man.Version;

  verified found = NORVA_TRY(u.verify(ctx));
  for (const File* f : found.need) res.VerifyFailed.push_back(f->Path);
  // Only patching reads the index.
  const chunkIndex index = found.need.empty() ? chunkIndex() : u.buildIndex(found.local);
  u.toPatch = static_cast<std::int64_t>(found.need.size());
  u.toDownload = u.plan(found.need, index);
  NORVA_CHECK(checkDiskSpace(u, found.need, index));
  u.report(kPlanning, true);

  if (!found.need.empty()) {
    if (Error e = u.patchAll(ctx, found.need, index)) {
      // Keeps the hashes of the files already in place; the patch error is the one to report.
      (void)u.st.save(dir);
      return std::unexpected(e);
    }
  }
  res.FilesPatched = static_cast<std::int64_t>(found.need.size());
  res.Downloaded = u.got;
  res.Reused = u.reused;

  u.report(kCleanup, true);
  res.FilesDeleted = u.deleteObsolete();
  (void)RemoveAllBeneath(dir, cacheDir({}));  // a cache left behind is only disk space
  // A pre-load is spent once its release, or a later one, is installed; one left behind is
  // only disk space.
  if (!VersionNewer(PreloadedVersion(u.opt.Dir), man.Version)) (void)RemovePreload(u.opt.Dir);

  u.st.Version = man.Version;
  u.st.BuildID = man.BuildID;
  NORVA_CHECK(u.st.save(dir));
  storeManifestCopy(dir, man, u.opt.ManifestRaw);
  res.AlreadyLatest = found.need.empty();
  u.report(kDone, true);
  return res;
}

}  // namespace norva::depot
