// Patching one file: fetch what is missing, assemble the new content beside the target from
// local files, the cache and the server, prove it, and move it into place.
#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "depot/apply/updater.h"
#include "depot/errors.h"
#include "depot/hash.h"
#include "depot/store.h"

namespace norva::depot {

namespace {

constexpr std::size_t kWriteBuffer = 1 << 20;
constexpr std::int64_t kWritebackStep = 8 << 20;
constexpr std::string_view kAssemblySuffix = ".norva-tmp";

// Writes through a buffer; the digest takes exactly what the file took. The disk starts
// on what was written as it goes, so the sync at the end has little left to wait for.
class digestWriter {
 public:
  explicit digestWriter(FileHandle& out) : out_(out) { buf_.reserve(kWriteBuffer); }

  Error write(std::string_view bytes) {
    while (!bytes.empty()) {
      if (buf_.size() == kWriteBuffer) NORVA_CHECK(flush());
      const std::size_t k = std::min(bytes.size(), kWriteBuffer - buf_.size());
      buf_.append(bytes.data(), k);
      bytes.remove_prefix(k);
    }
    return {};
  }

  Error flush() {
    NORVA_CHECK(out_.WriteAll(buf_.data(), buf_.size()));
    sha_.Update(buf_);
    written_ += static_cast<std::int64_t>(buf_.size());
    buf_.clear();
    if (written_ - onDisk_ >= kWritebackStep) {
      out_.StartWriteback(onDisk_, written_ - onDisk_);
      onDisk_ = written_;
    }
    return {};
  }

  Expected<std::string> hex() { return sha_.Hex(); }

 private:
  FileHandle& out_;
  std::string buf_;
  Sha256 sha_;
  std::int64_t written_ = 0;
  std::int64_t onDisk_ = 0;  // written back from here on
};

// Room for a chunk of `size` bytes at the front of the reused chunk buffer.
char* room(std::string& buffer, std::int64_t size) {
  if (buffer.size() < static_cast<std::size_t>(size)) buffer.resize(static_cast<std::size_t>(size));
  return buffer.data();
}

// The state key of a written file: its path relative to the game folder, "/"-separated.
std::string stateKey(const Path& target, const Path& dir) {
  std::string key = PathToUtf8(target.lexically_relative(CleanPath(dir)));
  std::replace(key.begin(), key.end(), static_cast<char>(Path::preferred_separator), '/');
  return key;
}

}  // namespace

namespace {

// The file a new version is assembled in: closed and deleted when it goes, unless it
// replaced its target.
class tempFile {
 public:
  explicit tempFile(Path path) : path_(std::move(path)) {}
  ~tempFile() {
    if (!created_ || kept_) return;
    // The failure that abandons the file is the one reported; this is only cleanup.
    (void)file_.Close();
    (void)RemoveFile(path_);
  }
  tempFile(const tempFile&) = delete;
  tempFile& operator=(const tempFile&) = delete;

  // Creates the file anew, never writing through a link that stands at its name.
  Error create() {
    auto f = CreateFresh(path_, 0666);
    if (!f) return f.error();
    file_ = std::move(*f);
    created_ = true;
    return {};
  }
  FileHandle& file() { return file_; }
  Error replace(const Path& target) {
    NORVA_CHECK(Rename(path_, target));
    kept_ = true;
    return {};
  }

 private:
  Path path_;
  FileHandle file_;
  bool created_ = false;
  bool kept_ = false;
};

}  // namespace

// A new version assembled and checked beside its target, not yet moved into place.
struct assembledFile {
  assembledFile(Path target, Path temp_path)
      : target(std::move(target)), temp(std::move(temp_path)) {}
  const Path target;
  tempFile temp;
};

// A download that other files of the run may wait for instead of fetching the same chunk.
struct updater::flight {
  Channel<bool> finished{0};  // closed when the download has ended
  Error err;                  // its outcome, set before the close
};

Error updater::download(const Ctx& ctx, const Chunk& c) {
  return download(ctx, c, cachePath(c.ID));
}

Error updater::download(const Ctx& ctx, const Chunk& c, const Path& to) {
  if (!opt.Fetch) return Errorf("chunk {}: no server to fetch it from", short_(c.ID));
  Error last;
  for (int n = 0; n < kDownloadAttempts; ++n) {
    if (n > 0) NORVA_CHECK(ctx->Sleep(n * opt.RetryWait));
    std::string plain;
    // Every body received counts, also one that fails its proof; a fetcher with several
    // sources may take the chunk from another one then.
    auto body = opt.Fetch->GetProved(ctx, ChunkPath(c.ID), [&](std::string_view b) -> Error {
      got += static_cast<std::int64_t>(b.size());
      // The bytes of a file's advance downloads show while they arrive, not only once the
      // file is assembled.
      report(kDownloading, false);
      plain = NORVA_TRY(Decompress(b, c));
      return {};
    });
    if (!body) {
      last = body.error();
      continue;
    }
    NORVA_CHECK(writeAtomic(to, plain));
    std::lock_guard lock(flightsMu_);
    fetched_.insert(c.ID);
    return {};
  }
  return last;
}

Error updater::fetchWithSlot(const Ctx& ctx, const Chunk& c, Semaphore& sem, slotWait wait) {
  if (wait == slotWait::cancellable) {
    NORVA_CHECK(sem.Acquire(ctx));
  } else {
    sem.Acquire();
  }
  Error err = download(ctx, c);
  sem.Release();
  return err;
}

Error updater::fetchOnce(const Ctx& ctx, const Chunk& c, Semaphore& sem, slotWait wait) {
  std::shared_ptr<flight> fl;
  bool owner = false;
  {
    std::lock_guard lock(flightsMu_);
    // A fetch of this run that ended just before has already filled the cache (a download
    // records its chunk before its flight goes).
    if (fetched_.contains(c.ID)) return {};
    auto [it, inserted] = flights_.try_emplace(c.ID);
    if (inserted) it->second = std::make_shared<flight>();
    fl = it->second;
    owner = inserted;
  }
  if (!owner) {
    fl->finished.Receive(ctx);
    if (Error e = ctx->Err()) return e;
    if (!fl->err) return {};
    return fetchWithSlot(ctx, c, sem, wait);  // that fetch failed: try on our own
  }
  fl->err = fetchWithSlot(ctx, c, sem, wait);
  {
    std::lock_guard lock(flightsMu_);
    flights_.erase(c.ID);
  }
  fl->finished.Close();
  return fl->err;
}

std::int64_t updater::startAhead(const Ctx& ctx, const File& f, const chunkIndex& index,
                                 Semaphore& sem) {
  std::lock_guard lock(aheadMu_);
  auto [it, fresh] = aheads_.try_emplace(&f);
  if (!fresh) return 0;
  it->second = std::make_unique<aheadDownloads>(ctx);
  aheadDownloads& a = *it->second;
  std::unordered_set<std::string_view> started;
  std::int64_t bytes = 0;
  for (const Chunk& c : f.Chunks) {
    if (index.contains(c.ID) || !started.insert(c.ID).second || inCache(c.ID)) continue;
    bytes += c.CSize;
    a.ended.Add();
    // The queue has room for every chunk of the run, and each file is queued once.
    const bool queued = aheadQueue_->TrySend([this, &a, &sem, &c] {
      if (!a.scope->Done()) {
        Error e = fetchOnce(a.scope, c, sem, slotWait::cancellable);
        if (e && !a.scope->Done()) {  // else a sibling's failure or the caller ended it
          a.failed.Offer(std::move(e));
          a.scope->Cancel();
        }
      }
      a.ended.Done();
    });
    if (!queued) a.ended.Done();
  }
  return bytes;
}

Error updater::fetchAhead(const Ctx& ctx, const File& f, const chunkIndex& index, Semaphore& sem) {
  (void)startAhead(ctx, f, index, sem);  // usually queued already, while earlier files ran
  aheadDownloads* a = nullptr;
  {
    std::lock_guard lock(aheadMu_);
    a = aheads_.at(&f).get();
  }
  a->ended.Wait();
  if (Error e = a->failed.Get()) return e;
  return ctx->Err();
}

namespace {
// The chunk's bytes from a file named by its ID, in the cache or the pre-load folder. Also
// what this run fetched is proved: another program may have changed the file since. A bad
// entry is only dropped: the chunk is fetched again.
Expected<std::string_view> readChunkFile(const Path& path, const Chunk& c, std::string& buffer) {
  FileHandle file = NORVA_TRY(FileHandle::Open(path));
  const FileInfo info = NORVA_TRY(file.Info());
  if (info.size == c.Size) {
    NORVA_CHECK(file.ReadExactAt(room(buffer, c.Size), c.Size, 0));
    const std::string_view bytes(buffer.data(), c.Size);
    if (NORVA_TRY(HashHex(bytes)) == c.ID) return bytes;
  }
  (void)file.Close();
  (void)RemoveFile(path);
  return std::unexpected(ErrChunkHash);
}
}  // namespace

Expected<std::string_view> updater::readCached(const Chunk& c, std::string& buffer) {
  return readChunkFile(cachePath(c.ID), c, buffer);
}

Expected<std::string_view> updater::cachedChunk(const Chunk& c, std::string& buffer) {
  auto bytes = readCached(c, buffer);
  if (!bytes) {
    {
      std::lock_guard lock(flightsMu_);
      fetched_.erase(c.ID);  // not in the cache any more: a later need fetches it again
    }
    if (auto preloaded = readChunkFile(preloadPath(c.ID), c, buffer)) return preloaded;
  }
  return bytes;
}

Expected<chunkBytes> updater::localChunk(const Chunk& c, const chunkIndex& index, openFiles& open,
                                         std::string& buffer) {
  const auto it = index.find(c.ID);
  if (it == index.end()) return chunkBytes{NORVA_TRY(cachedChunk(c, buffer)), false};
  const source& src = it->second;
  auto file = open.find(src.path.native());
  if (file == open.end()) {
    FileHandle h = NORVA_TRY(FileHandle::Open(src.path));
    file = open.emplace(src.path.native(), std::move(h)).first;
  }
  NORVA_CHECK(file->second.ReadExactAt(room(buffer, c.Size), c.Size, src.offset));
  const std::string_view bytes(buffer.data(), c.Size);
  if (NORVA_TRY(HashHex(bytes)) != c.ID) return std::unexpected(ErrChunkHash);
  return chunkBytes{bytes, true};
}

Expected<chunkBytes> updater::chunkFor(const Ctx& ctx, const Chunk& c, const chunkIndex& index,
                                       openFiles& open, std::string& buffer, Semaphore& sem) {
  auto local = localChunk(c, index, open, buffer);
  if (local) return local;
  // A local source that changed since verification: the cache may hold the chunk anyway.
  if (index.contains(c.ID)) {
    if (auto cached = cachedChunk(c, buffer)) return chunkBytes{*cached, false};
  }
  NORVA_CHECK(fetchOnce(ctx, c, sem, slotWait::always));
  return chunkBytes{NORVA_TRY(cachedChunk(c, buffer)), false};
}

Expected<std::string> updater::assemble(const Ctx& ctx, const File& f, const chunkIndex& index,
                                        Semaphore& sem, FileHandle& out) {
  digestWriter writer(out);
  std::string buffer;  // grows to the largest chunk read
  // Each source is opened once; all are closed when this returns, before the rename.
  openFiles open;
  for (const Chunk& c : f.Chunks) {
    NORVA_CHECK(ctx->Err());
    const chunkBytes chunk = NORVA_TRY(chunkFor(ctx, c, index, open, buffer, sem));
    if (chunk.fromDisk) reused += c.Size;
    NORVA_CHECK(writer.write(chunk.bytes));
    report(kDownloading, false);
  }
  NORVA_CHECK(writer.flush());
  NORVA_CHECK(out.Sync());
  NORVA_CHECK(out.Close());
  return writer.hex();
}

void updater::record(const Path& target, const File& f) {
  auto info = Stat(target);
  if (!info) return;  // the next verification hashes the file
  const std::string key = stateKey(target, PathFromUtf8(opt.Dir));
  std::lock_guard lock(stMu);
  st.Files[key] = statEntry{info->size, info->mtimeNs, f.SHA256};
}

Expected<std::shared_ptr<assembledFile>> updater::patchFile(const Ctx& ctx, const File& f,
                                                            const chunkIndex& index,
                                                            Semaphore& sem) {
  current.store(std::make_shared<const std::string>(f.Path));
  NORVA_CHECK(fetchAhead(ctx, f, index, sem));

  const Path target = abs(opt.Target(f.Path));
  if (target.has_parent_path()) NORVA_CHECK(MakeDirs(target.parent_path(), 0755));
  Path temp_path = target;
  temp_path += PathFromUtf8(kAssemblySuffix);
  if (opt.BeforeCreate) NORVA_CHECK(opt.BeforeCreate(temp_path));
  auto built = std::make_shared<assembledFile>(target, std::move(temp_path));
  NORVA_CHECK(built->temp.create());

  const std::string digest = NORVA_TRY(assemble(ctx, f, index, sem, built->temp.file()));
  if (digest != f.SHA256) {
    return std::unexpected(
        Errorf("assembled file does not match the manifest ({})", short_(digest)));
  }
  return built;
}

Error updater::moveIntoPlace(const File& f, assembledFile& built) {
  if (opt.BeforeReplace) NORVA_CHECK(opt.BeforeReplace(f.Path));
  NORVA_CHECK(built.temp.replace(built.target));

  record(built.target, f);
  ++filesDone;
  report(kDownloading, true);
  return {};
}

}  // namespace norva::depot
