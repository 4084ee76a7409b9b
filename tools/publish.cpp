#include "tools/publish.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <numeric>
#include <thread>
#include <unordered_map>

#include <zstd.h>

#include "base/io.h"
#include "base/strings.h"
#include "base/sync.h"
#include "base/time.h"
#include "depot/cdc.h"
#include "depot/manifest_json.h"
#include "depot/patch_server.h"
#include "depot/pointer.h"
#include "depot/store.h"
#include "tools/store_lock.h"
#include "tools/store_reader.h"

namespace norva::tools {
namespace {

using depot::Chunk;

constexpr std::size_t kLabelSize = 15;

struct SourceFile {
  std::string rel;  // "/"-separated, relative to the game folder
  Path path;
  std::int64_t size = 0;
};

// The running totals, bumped from many tasks.
struct Counters {
  std::int64_t filesTotal = 0;
  std::int64_t bytesTotal = 0;
  std::atomic<std::int64_t> files = 0;
  std::atomic<std::int64_t> bytes = 0;
  std::atomic<std::int64_t> chunksNew = 0;
  std::atomic<std::int64_t> chunksReused = 0;
  std::atomic<std::int64_t> storedBytes = 0;

  PublishProgress snapshot() const {
    return {files, filesTotal, bytes, bytesTotal, chunksNew, chunksReused, storedBytes};
  }
};

// Versions and build ids name files on the server and travel in URLs: plain characters only.
bool SafeReleaseName(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '+' || c == '-';
  });
}

Error CheckLabel(std::string_view label) {
  const bool printable =
      std::all_of(label.begin(), label.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
  if (label.size() != kLabelSize || !printable) {
    return Errorf("signing label {} is not 15 printable ASCII bytes", Quote(label));
  }
  return {};
}

// "2027-02-01T12:00:00Z", with an optional fraction of a second and a "+01:00" offset in
// place of the Z.
bool LooksLikeRfc3339(std::string_view t) {
  auto digits = [&](std::size_t at, std::size_t n) {
    if (t.size() < at + n) return false;
    return std::all_of(t.begin() + at, t.begin() + at + n,
                       [](char c) { return c >= '0' && c <= '9'; });
  };
  auto is = [&](std::size_t at, char c) { return t.size() > at && t[at] == c; };
  if (!digits(0, 4) || !is(4, '-') || !digits(5, 2) || !is(7, '-') || !digits(8, 2) ||
      !(is(10, 'T') || is(10, 't')) || !digits(11, 2) || !is(13, ':') || !digits(14, 2) ||
      !is(16, ':') || !digits(17, 2)) {
    return false;
  }
  std::size_t at = 19;
  if (is(at, '.')) {
    std::size_t end = at + 1;
    while (digits(end, 1)) ++end;
    if (end == at + 1) return false;
    at = end;
  }
  if (t.size() == at + 1 && (t[at] == 'Z' || t[at] == 'z')) return true;
  return t.size() == at + 6 && (is(at, '+') || is(at, '-')) && digits(at + 1, 2) &&
         is(at + 3, ':') && digits(at + 4, 2);
}

Error CheckPublishOptions(const PublishOptions& o, std::string_view label,
                          std::string_view manifest) {
  if (o.version.empty()) return Error::New("a release needs a version");
  if (Error err = depot::CheckRel(manifest)) return Wrapf(err, "version {}", Quote(o.version));
  NORVA_CHECK(CheckLabel(label));
  if (o.level < ZSTD_minCLevel() || o.level > ZSTD_maxCLevel()) {
    return Errorf("compression level {} is outside {} to {}", o.level, ZSTD_minCLevel(),
                  ZSTD_maxCLevel());
  }
  for (const std::string& path : o.deleted) {
    if (Error err = depot::CheckRel(path)) return Wrapf(err, "deleted {}", Quote(path));
    if (Error err = depot::CheckEngineName(path)) return Wrapf(err, "deleted {}", Quote(path));
  }
  for (const std::string& mirror : o.mirrors) NORVA_CHECK(depot::CheckMirror(mirror));
  for (const auto& [what, text] : {std::pair{"version", &o.version}, {"build id", &o.buildId}}) {
    if (!SafeReleaseName(*text)) {
      return Errorf("{} {} may only hold letters, digits and . _ + -", what, Quote(*text));
    }
  }
  return {};
}

Error Walk(const Path& folder, const std::string& prefix, std::vector<SourceFile>& files,
           std::vector<std::string>& skipped) {
  for (const std::string& name : NORVA_TRY(ListDir(folder))) {
    const Path path = folder / PathFromUtf8(name);
    const std::string rel = prefix + name;
    // The update engine's own folder of an installed game is no part of any release.
    if (rel == ".norva") continue;
    const FileInfo info = NORVA_TRY(Lstat(path));
    if (info.kind == FileKind::kDirectory) {
      NORVA_CHECK(Walk(path, rel + "/", files, skipped));
    } else if (info.kind == FileKind::kRegular) {
      files.push_back({rel, path, info.size});
    } else {
      skipped.push_back(rel);
    }
  }
  return {};
}

// Every regular file of the folder, by path, each path one that launchers accept.
Expected<std::vector<SourceFile>> ListRelease(const Path& src, std::vector<std::string>& skipped) {
  std::vector<SourceFile> files;
  NORVA_CHECK(Walk(src, "", files, skipped));
  std::sort(files.begin(), files.end(), [](auto& a, auto& b) { return a.rel < b.rel; });
  std::unordered_map<std::string, std::string> folded;
  std::vector<std::string_view> paths;
  for (const SourceFile& f : files) {
    if (Error err = depot::CheckRel(f.rel)) return std::unexpected(Wrapf(err, "{}", Quote(f.rel)));
    if (Error err = depot::CheckEngineName(f.rel)) {
      return std::unexpected(Wrapf(err, "{}", Quote(f.rel)));
    }
    paths.push_back(f.rel);
    auto [it, fresh] = folded.try_emplace(ToLower(f.rel), f.rel);
    if (!fresh) {
      return std::unexpected(
          Errorf("{} and {} differ only in letter case, which launchers "
                 "treat as one file",
                 Quote(it->second), Quote(f.rel)));
    }
  }
  // Players on Windows must be able to hold every release, wherever it is published.
  NORVA_CHECK(depot::CheckWindowsNames(paths));
  return files;
}

// Stores the chunks the store lacks: compressing tasks behind a bounded queue, so at most
// a few chunks per task are in memory whatever the size of the release. Remembers the
// stored size of every chunk of the release.
class ChunkWriter {
 public:
  ChunkWriter(Path store, int level, int workers, Counters& counters)
      : store_(std::move(store)), level_(level), jobs_(2 * workers), counters_(counters) {
    for (int i = 0; i < workers; ++i) tasks_.emplace_back([this] { work(); });
  }
  // A writer left without finish() belongs to a publish that failed already.
  ~ChunkWriter() { (void)finish(); }

  // Takes one chunk as it is cut: reused when this release or the store already has it,
  // else queued for compression (waiting while the queue is full).
  Error offer(const Chunk& c, std::string_view bytes) {
    if (errors_.Failed()) return errors_.Get();
    if (!claim(c.ID)) {
      ++counters_.chunksReused;
      return {};
    }
    const Path object = store_ / PathFromUtf8(depot::ChunkPath(c.ID));
    auto info = Stat(object);
    if (info) {
      if (info->kind != FileKind::kRegular) return Errorf("{}: not a file", PathToUtf8(object));
      remember(c.ID, info->size);
      ++counters_.chunksReused;
      return {};
    }
    if (!Is(info.error(), ErrNotExist)) return info.error();
    ++counters_.chunksNew;
    if (!jobs_.Send(Job{c.ID, std::string(bytes)})) return errors_.Get();
    return {};
  }

  // Waits for every queued chunk to be stored; the first failure of any of them.
  Error finish() {
    jobs_.Close();
    tasks_.clear();
    return errors_.Get();
  }

  void fail(Error err) { errors_.Offer(std::move(err)); }
  bool failed() const { return errors_.Failed(); }

  // The stored size of each chunk of the release; complete once finish() succeeded.
  const std::unordered_map<std::string, std::int64_t>& sizes() const { return sizes_; }

 private:
  struct Job {
    std::string id;
    std::string bytes;
  };

  // True for the first offer of a chunk in this release.
  bool claim(const std::string& id) {
    std::lock_guard lock(mu_);
    return sizes_.try_emplace(id, 0).second;
  }
  void remember(const std::string& id, std::int64_t size) {
    std::lock_guard lock(mu_);
    sizes_[id] = size;
  }

  void work() {
    std::unique_ptr<ZSTD_CCtx, decltype(&ZSTD_freeCCtx)> cctx(ZSTD_createCCtx(), ZSTD_freeCCtx);
    std::string out(ZSTD_compressBound(depot::kMaxChunkSize), '\0');
    while (auto job = jobs_.Receive()) {
      if (errors_.Failed()) continue;  // drain, so the cutters never wait on a dead queue
      if (Error err = store(cctx.get(), out, *job)) errors_.Offer(std::move(err));
    }
  }

  Error store(ZSTD_CCtx* cctx, std::string& out, const Job& job) {
    const std::size_t size =
        ZSTD_compressCCtx(cctx, out.data(), out.size(), job.bytes.data(), job.bytes.size(), level_);
    if (ZSTD_isError(size)) {
      return Errorf("compress chunk {}: {}", depot::short_(job.id), ZSTD_getErrorName(size));
    }
    const Path object = store_ / PathFromUtf8(depot::ChunkPath(job.id));
    NORVA_CHECK(WriteFileAtomically(object, std::string_view(out.data(), size)));
    remember(job.id, static_cast<std::int64_t>(size));
    counters_.storedBytes += static_cast<std::int64_t>(size);
    return {};
  }

  const Path store_;
  const int level_;
  Channel<Job> jobs_;
  Counters& counters_;
  FirstError errors_;
  std::mutex mu_;
  std::unordered_map<std::string, std::int64_t> sizes_;
  std::vector<std::jthread> tasks_;  // last: the tasks end before the rest goes
};

// Cuts one file, handing its chunks to the writer as they are cut.
Expected<depot::File> CutFile(const SourceFile& source, ChunkWriter& writer) {
  FileHandle in = NORVA_TRY(FileHandle::Open(source.path));
  FileReader reader(in);
  depot::ChunkedFile cut = NORVA_TRY(depot::ChunkFile(
      reader, [&](const Chunk& c, std::string_view bytes) { return writer.offer(c, bytes); }));
  return depot::File{source.rel, cut.Size, std::move(cut.SHA256), std::move(cut.Chunks)};
}

// Cuts the files on several tasks, largest first, so that a big file never starts last;
// the result keeps the files' order.
Expected<std::vector<depot::File>> CutAll(const std::vector<SourceFile>& sources,
                                          ChunkWriter& writer, int cutters, Counters& counters,
                                          const PublishProgressFn& progress) {
  std::vector<std::size_t> order(sources.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](auto a, auto b) { return sources[a].size > sources[b].size; });
  std::vector<depot::File> files(sources.size());
  std::atomic<std::size_t> next = 0;
  std::mutex progress_mu;
  auto cut = [&] {
    for (std::size_t k; (k = next++) < order.size() && !writer.failed();) {
      const std::size_t i = order[k];
      auto file = CutFile(sources[i], writer);
      if (!file) {
        writer.fail(file.error());
        return;
      }
      ++counters.files;
      counters.bytes += file->Size;
      files[i] = std::move(*file);
      if (!progress) continue;
      std::lock_guard lock(progress_mu);
      progress(counters.snapshot());
    }
  };
  {
    std::vector<std::jthread> tasks;
    for (int t = 0; t < cutters; ++t) tasks.emplace_back(cut);
  }
  NORVA_CHECK(writer.finish());
  return files;
}

// A manifest path is never given other content: a launcher holding an older pointer to it
// must still find what that pointer signed.
Error WriteOnce(const Path& path, std::string_view bytes, std::string_view rel) {
  auto existing = ReadFile(path);
  if (existing) {
    if (*existing == bytes) return {};
    return Errorf("{} already holds another release; publish under a new version", rel);
  }
  if (!Is(existing.error(), ErrNotExist)) return existing.error();
  return WriteFileAtomically(path, bytes);
}

Error WriteLatest(const Path& store, const depot::Latest& latest, const ReleaseKey& key,
                  std::string_view label) {
  depot::Envelope envelope{depot::EncodeLatest(latest), ""};
  const std::string sig = NORVA_TRY(key.Sign(std::string(label) + envelope.Signed));
  envelope.Sig = HexEncode(sig);
  return WriteFileAtomically(store / PathFromUtf8(depot::kLatestPath),
                             depot::EncodeEnvelope(envelope));
}

}  // namespace

std::string CurrentVersion(const Path& store) {
  auto latest = ReadPointer(store);
  return latest ? latest->Version : std::string();
}

namespace {

// Launchers keep an installed release that a pointer's version does not come after.
Error CheckNotOlder(const Path& store, const std::string& version, bool allowDowngrade) {
  const std::string current = CurrentVersion(store);
  if (allowDowngrade || current.empty() || current == version ||
      depot::VersionNewer(version, current)) {
    return {};
  }
  return Errorf(
      "version {} does not come after the store's current {}, so launchers would keep what "
      "they have (--allow-downgrade publishes it anyway)",
      Quote(version), Quote(current));
}

// The announcement rides in the current release's pointer, which launchers only read for
// a release newer than theirs.
Error CheckAnnounceable(const Path& store, const PublishOptions& o) {
  const std::string current = CurrentVersion(store);
  if (current.empty()) {
    return Error::New("announcing a release needs a current one in the store; publish it first");
  }
  if (!depot::VersionNewer(o.version, current)) {
    return Errorf("announced version {} does not come after the store's current {}",
                  Quote(o.version), Quote(current));
  }
  if (!o.liveAt.empty() && !LooksLikeRfc3339(o.liveAt)) {
    return Errorf("go-live time {} is not an RFC 3339 time such as 2027-02-01T12:00:00Z",
                  Quote(o.liveAt));
  }
  if (o.rate < 0) return Errorf("pre-load rate {} is negative", o.rate);
  return {};
}

// The pointer to a release whose manifest is stored as `stored` at `rel`.
Expected<depot::Latest> LatestFor(const depot::Manifest& manifest, const std::string& rel,
                                  std::string_view stored) {
  depot::Latest latest;
  latest.Format = depot::kFormat;
  latest.Version = manifest.Version;
  latest.BuildID = manifest.BuildID;
  latest.Created = manifest.Created;
  latest.Manifest = rel;
  latest.ManifestSHA256 = NORVA_TRY(depot::HashHex(stored));
  latest.ManifestSize = static_cast<std::int64_t>(stored.size());
  latest.Files = static_cast<std::int64_t>(manifest.Files.size());
  std::unordered_map<std::string_view, std::int64_t> objects;
  for (const depot::File& file : manifest.Files) {
    latest.Bytes += file.Size;
    for (const Chunk& c : file.Chunks) objects.emplace(c.ID, c.CSize);
  }
  latest.Chunks = static_cast<std::int64_t>(objects.size());
  for (const auto& [id, size] : objects) latest.StoreBytes += size;
  return latest;
}

// When the release was made: as given, or as the store's manifest of the same version
// says, so that publishing a release again stores the very same manifest.
std::string CreatedFor(const PublishOptions& o, const std::string& manifest_rel) {
  if (!o.created.empty()) return o.created;
  if (auto raw = ReadFile(o.store / PathFromUtf8(manifest_rel))) {
    if (auto earlier = depot::DecodeManifest(*raw, nullptr);
        earlier && earlier->Version == o.version) {
      return earlier->Created;
    }
  }
  return Rfc3339Local(WallClock::now());
}

}  // namespace

Expected<PublishResult> Publish(const PublishOptions& options, const ReleaseKey& key,
                                const PublishProgressFn& progress) {
  const std::string label =
      options.label.empty() ? std::string(depot::kSigningLabel) : options.label;
  const std::string manifest_rel = "manifests/" + options.version + ".json.gz";
  NORVA_CHECK(CheckPublishOptions(options, label, manifest_rel));
  if (options.upcoming) {
    NORVA_CHECK(CheckAnnounceable(options.store, options));
  } else {
    NORVA_CHECK(CheckNotOlder(options.store, options.version, options.allowDowngrade));
  }
  PublishResult result;
  const std::vector<SourceFile> sources = NORVA_TRY(ListRelease(options.src, result.skipped));
  const FileLock lock = NORVA_TRY(LockStore(options.store));  // no prune meanwhile

  Counters counters;
  counters.filesTotal = static_cast<std::int64_t>(sources.size());
  for (const SourceFile& f : sources) counters.bytesTotal += f.size;
  const int workers = options.workers > 0
                          ? options.workers
                          : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  ChunkWriter writer(options.store, options.level, workers, counters);
  // A third of the tasks cut: cutting a byte costs about half of compressing it at level 3.
  std::vector<depot::File> files =
      NORVA_TRY(CutAll(sources, writer, std::max(1, workers / 3), counters, progress));
  depot::Manifest manifest{.Format = depot::kFormat,
                           .Version = options.version,
                           .BuildID = options.buildId,
                           .Created = CreatedFor(options, manifest_rel),
                           .Chunker = std::string(depot::kChunkerName),
                           .Files = std::move(files),
                           .Deleted = options.deleted};

  const auto& sizes = writer.sizes();
  for (depot::File& file : manifest.Files) {
    for (Chunk& c : file.Chunks) c.CSize = sizes.at(c.ID);
  }
  NORVA_CHECK(manifest.Validate());
  const std::string stored = NORVA_TRY(depot::EncodeManifest(manifest));
  NORVA_CHECK(WriteOnce(options.store / PathFromUtf8(manifest_rel), stored, manifest_rel));

  depot::Latest latest = NORVA_TRY(LatestFor(manifest, manifest_rel, stored));
  if (options.upcoming) {
    const depot::Latest announced = latest;
    // Read again under the lock: the pointer stays the current release's.
    latest = NORVA_TRY(ReadPointer(options.store));
    latest.Upcoming =
        depot::UpcomingRelease{announced.Version,      announced.Manifest, announced.ManifestSHA256,
                               announced.ManifestSize, options.liveAt,     options.rate};
  }
  // Signing the current release again for an announcement keeps its mirrors unless others
  // are given.
  if (!options.upcoming || !options.mirrors.empty()) latest.Mirrors = options.mirrors;
  NORVA_CHECK(WriteLatest(options.store, latest, key, label));
  result.latest = std::move(latest);
  result.totals = counters.snapshot();
  return result;
}

Expected<depot::Latest> Promote(const PromoteOptions& options, const ReleaseKey& key) {
  const std::string label =
      options.label.empty() ? std::string(depot::kSigningLabel) : options.label;
  NORVA_CHECK(CheckLabel(label));
  const std::string rel =
      std::string(kManifestsFolder) + "/" + options.version + std::string(kManifestSuffix);
  if (options.version.empty() || !SafeReleaseName(options.version) || depot::CheckRel(rel)) {
    return std::unexpected(Errorf("version {} names no release", Quote(options.version)));
  }
  for (const std::string& mirror : options.mirrors) NORVA_CHECK(depot::CheckMirror(mirror));
  const FileLock lock = NORVA_TRY(LockStore(options.store));  // no prune meanwhile
  NORVA_CHECK(CheckNotOlder(options.store, options.version, options.allowDowngrade));
  const std::string stored = NORVA_TRY(ReadFile(options.store / PathFromUtf8(rel)));
  auto manifest = depot::DecodeManifest(stored, nullptr);
  if (!manifest) return std::unexpected(Wrapf(manifest.error(), "{}", rel));
  if (manifest->Version != options.version) {
    return std::unexpected(Errorf("{} holds release {}", rel, Quote(manifest->Version)));
  }
  // A pointer to a release with objects missing would fail every launcher's update.
  for (const depot::File& f : manifest->Files) {
    for (const Chunk& c : f.Chunks) {
      const std::string object = depot::ChunkPath(c.ID);
      if (auto info = Stat(options.store / PathFromUtf8(object)); !info) {
        return std::unexpected(Wrapf(info.error(), "{} of {}", object, Quote(f.Path)));
      }
    }
  }
  depot::Latest latest = NORVA_TRY(LatestFor(*manifest, rel, stored));
  latest.Mirrors = options.mirrors;
  NORVA_CHECK(WriteLatest(options.store, latest, key, label));
  return latest;
}

}  // namespace norva::tools
