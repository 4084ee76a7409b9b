// Verification: which files of the new manifest are missing or different, and what is on
// disk that the patcher can copy from.
#include <cstring>
#include <thread>

#include "base/io.h"
#include "depot/apply/updater.h"
#include "depot/cdc.h"

namespace norva::depot {

namespace {

constexpr std::size_t kReadBuffer = 1 << 20;

// A read buffer in front of a file; a read at least as large as the buffer that finds it
// empty goes straight to the file, so the chunker's large refills cost no copy.
class bufferedReader : public Reader {
 public:
  explicit bufferedReader(Reader& r) : r_(r), buf_(kReadBuffer, '\0') {}

  Expected<std::size_t> read(void* out, std::size_t n) override {
    if (beg_ == end_) {
      if (n >= buf_.size()) return r_.read(out, n);
      beg_ = 0;
      end_ = NORVA_TRY(r_.read(buf_.data(), buf_.size()));
    }
    const std::size_t k = std::min(n, end_ - beg_);
    std::memcpy(out, buf_.data() + beg_, k);
    beg_ += k;
    return k;
  }

 private:
  Reader& r_;
  std::string buf_;
  std::size_t beg_ = 0;
  std::size_t end_ = 0;
};

// Adds every byte read to a counter shared by the verification tasks.
class countReader : public Reader {
 public:
  countReader(Reader& r, std::atomic<std::int64_t>& n) : r_(r), n_(n) {}

  Expected<std::size_t> read(void* out, std::size_t size) override {
    auto got = r_.read(out, size);
    if (got) n_ += static_cast<std::int64_t>(*got);
    return got;
  }

 private:
  Reader& r_;
  std::atomic<std::int64_t>& n_;
};

struct job {
  std::size_t i;
  const File* f;
};

// The outcome for one manifest file; each is written by the one task that holds its job.
struct fileCheck {
  bool ok = false;
  std::vector<localFile> local;
};

}  // namespace

Expected<std::string> updater::localSHA(const std::string& rel, std::atomic<std::int64_t>& hashed) {
  const Path p = abs(rel);
  const FileInfo info = NORVA_TRY(Stat(p));
  if (info.kind == FileKind::kDirectory) {
    return std::unexpected(Wrapf(ErrNotExist, "{} is a folder", PathToUtf8(p)));
  }
  if (!opt.FullVerify) {
    std::lock_guard lock(stMu);
    const auto it = st.Files.find(rel);
    if (it != st.Files.end() && it->second.Size == info.size && it->second.MTime == info.mtimeNs) {
      return it->second.SHA256;
    }
  }
  FileHandle file = NORVA_TRY(FileHandle::Open(p));
  FileReader plain(file);
  bufferedReader buffered(plain);
  countReader counted(buffered, hashed);
  ChunkedFile chunked = NORVA_TRY(ChunkFile(counted, nullptr));
  std::lock_guard lock(stMu);
  st.Files[rel] = statEntry{info.size, info.mtimeNs, chunked.SHA256};
  cut[chunked.SHA256] = std::move(chunked.Chunks);
  return chunked.SHA256;
}

Expected<verified> updater::verify(const Ctx& ctx) {
  const std::size_t total = man.Files.size();
  std::vector<fileCheck> results(total);
  std::atomic<std::int64_t> hashed{0};
  std::atomic<std::int32_t> checked{0};
  FirstError failure;

  const auto check = [&](const job& j) {
    if (ctx->Done()) return;
    fileCheck& result = results[j.i];
    const std::string t = opt.Target(j.f->Path);
    std::vector<std::string> candidates{t};
    if (t != j.f->Path) candidates.push_back(j.f->Path);
    for (const std::string& rel : candidates) {
      auto sha = localSHA(rel, hashed);
      if (!sha) {
        if (!Is(sha.error(), ErrNotExist)) failure.Offer(sha.error());
        continue;
      }
      result.local.push_back(localFile{rel, *sha});
      if (*sha == j.f->SHA256) {
        result.ok = true;
        break;
      }
    }
    reportVerify(++checked, hashed);
  };

  // A free task claims the next file in manifest order: a hand-over without a queue, so a
  // folder of tens of thousands of trusted files pays no rendezvous per file.
  std::atomic<std::size_t> next{0};
  {
    std::vector<std::jthread> tasks;
    for (int k = 0; k < kVerifyTasks; ++k) {
      tasks.emplace_back([&] {
        for (std::size_t i; (i = next++) < total;) check(job{i, &man.Files[i]});
      });
    }
  }
  if (Error e = ctx->Err()) return std::unexpected(e);
  if (Error e = failure.Get()) return std::unexpected(e);

  verified out;
  for (std::size_t i = 0; i < total; ++i) {
    for (localFile& l : results[i].local) out.local.push_back(std::move(l));
    if (!results[i].ok) out.need.push_back(&man.Files[i]);
  }
  reportVerify(static_cast<std::int64_t>(total), hashed);
  (void)st.save(PathFromUtf8(opt.Dir));  // best effort: the next run only hashes again
  return out;
}

}  // namespace norva::depot
