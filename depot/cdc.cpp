#include "depot/cdc.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <thread>

#include "base/sync.h"
#include "depot/hash.h"

namespace norva::depot {
namespace {

constexpr std::size_t kMaxSize = kMaxChunkSize;
// Twice the largest chunk, so a refill at under one chunk left always leaves cutPoint a
// full 2 MiB to look at, whatever sizes the reader hands out.
constexpr std::size_t kWindow = 2 * kMaxSize;

constexpr std::array<std::uint64_t, 256> MakeGear() {
  std::uint64_t x = 0x4E6F727661446570;  // "NorvaDep", first letter most significant
  std::array<std::uint64_t, 256> gear{};
  for (auto& entry : gear) {
    x += 0x9E3779B97F4A7C15;
    std::uint64_t z = x;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
    entry = z ^ (z >> 31);
  }
  return gear;
}

constexpr std::array<std::uint64_t, 256> kGear = MakeGear();

// Work done in order on a task of its own once `start` was called, else at once by the
// caller; `wait` returns when everything handed over is done.
class sideTask {
 public:
  sideTask() = default;
  sideTask(const sideTask&) = delete;
  sideTask& operator=(const sideTask&) = delete;
  ~sideTask() {
    if (!thread_.joinable()) return;
    jobs_.Close();
    thread_.join();
  }

  void start() {
    thread_ = std::thread([this] {
      while (auto job = jobs_.Receive()) {
        (*job)();
        pending_.Done();
      }
    });
  }
  void run(std::function<void()> job) {
    if (!thread_.joinable()) return job();
    pending_.Add();
    jobs_.Send(std::move(job));
  }
  void wait() {
    if (thread_.joinable()) pending_.Wait();
  }

 private:
  Channel<std::function<void()>> jobs_{64};
  WaitGroup pending_;
  std::thread thread_;
};

// Passes every byte it reads to a SHA-256 as well, through `side`.
class HashingReader : public Reader {
 public:
  HashingReader(Reader& r, sideTask& side) : r_(r), side_(side) {}

  Expected<std::size_t> read(void* buf, std::size_t n) override {
    const std::size_t got = NORVA_TRY(r_.read(buf, n));
    side_.run([this, buf, got] { hash_.Update(buf, got); });
    return got;
  }

  Expected<std::string> hex() {
    side_.wait();
    return hash_.Hex();
  }

 private:
  Reader& r_;
  sideTask& side_;
  Sha256 hash_;
};

}  // namespace

const std::array<std::uint64_t, 256>& gearTable() {
  return kGear;
}

std::size_t cutPoint(std::string_view data) {
  std::size_t n = data.size();
  if (n <= kMinChunkSize) return n;
  n = std::min(n, kMaxSize);
  const std::size_t normal = std::min(n, kNormalChunkSize);
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  std::uint64_t fp = 0;
  std::size_t i = kMinChunkSize;
  for (; i < normal; ++i) {
    fp = (fp << 1) + kGear[bytes[i]];
    if ((fp & maskHard) == 0) return i + 1;
  }
  for (; i < n; ++i) {
    fp = (fp << 1) + kGear[bytes[i]];
    if ((fp & maskEasy) == 0) return i + 1;
  }
  return n;
}

Chunker::Chunker(Reader& r) : r_(&r), buf_(std::make_unique_for_overwrite<char[]>(kWindow)) {}

Chunker NewChunker(Reader& r) {
  return Chunker(r);
}

Error Chunker::refill() {
  if (settle_) settle_();
  std::memmove(buf_.get(), buf_.get() + beg_, end_ - beg_);
  end_ -= beg_;
  beg_ = 0;
  while (end_ < kWindow && !eof_) {
    const std::size_t got = NORVA_TRY(r_->read(buf_.get() + end_, kWindow - end_));
    end_ += got;
    eof_ = got == 0;
  }
  return {};
}

Expected<std::string_view> Chunker::Next() {
  if (!eof_ && end_ - beg_ < kMaxSize) NORVA_CHECK(refill());
  const std::string_view rest(buf_.get() + beg_, end_ - beg_);
  if (rest.empty()) return rest;
  const std::size_t k = cutPoint(rest);
  beg_ += k;
  return rest.substr(0, k);
}

// An input larger than the chunker's window is hashed whole on one side task while it is
// cut here, and, when nobody needs each chunk's ID at once, the chunks are hashed on a
// second one: one read of the bytes, three cores over them. A small input is not worth
// the tasks. Both side tasks are done with the window before the chunker reuses it.
Expected<ChunkedFile> ChunkFile(Reader& r, const ChunkSink& emit) {
  sideTask whole, chunks;
  std::deque<Expected<std::string>> ids;  // filled in by `chunks`; its elements never move
  HashingReader reader(r, whole);
  Chunker chunker = NewChunker(reader);
  // On every way out, nothing may still read the window or write an ID.
  struct settled {
    sideTask& a;
    sideTask& b;
    ~settled() {
      a.wait();
      b.wait();
    }
  } guard{whole, chunks};
  int refills = 0;
  chunker.settle_ = [&] {
    whole.wait();
    chunks.wait();
    if (++refills != 2) return;
    whole.start();
    if (!emit) chunks.start();
  };
  ChunkedFile out;
  for (;;) {
    const std::string_view bytes = NORVA_TRY(chunker.Next());
    if (bytes.empty()) break;
    Chunk chunk{{}, static_cast<std::int64_t>(bytes.size()), 0};
    if (emit) {
      chunk.ID = NORVA_TRY(HashHex(bytes));
      NORVA_CHECK(emit(chunk, bytes));
    } else {
      chunks.run([id = &ids.emplace_back(), bytes] { *id = HashHex(bytes); });
    }
    out.Size += chunk.Size;
    out.Chunks.push_back(std::move(chunk));
  }
  chunks.wait();
  if (!emit) {
    for (std::size_t k = 0; k < ids.size(); ++k) {
      if (!ids[k]) return std::unexpected(ids[k].error());
      out.Chunks[k].ID = std::move(*ids[k]);
    }
  }
  out.SHA256 = NORVA_TRY(reader.hex());
  return out;
}

}  // namespace norva::depot
