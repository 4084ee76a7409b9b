#include "depot/cdc.h"

#include <algorithm>
#include <cstring>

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

// Passes every byte it reads to a SHA-256 as well. Once the input proves larger than the
// chunker's window, the hashing moves to a task of its own, so that the whole-file hash
// and the chunks' hashes run side by side over the same bytes; `settle` waits for it
// before the chunker reuses the window.
class HashingReader : public Reader {
 public:
  explicit HashingReader(Reader& r) : r_(r) {}
  ~HashingReader() override {
    if (!side_.joinable()) return;
    jobs_.close();
    side_.join();
  }

  Expected<std::size_t> read(void* buf, std::size_t n) override {
    const std::size_t got = NORVA_TRY(r_.read(buf, n));
    if (!side_.joinable()) {
      hash_.update(buf, got);
    } else if (got > 0) {
      pending_.add();
      jobs_.send(std::string_view(static_cast<const char*>(buf), got));
    }
    return got;
  }

  void settle() {
    if (side_.joinable()) return pending_.wait();
    // The first window is hashed here: a small file is not worth a task.
    if (++refills_ == 1) return;
    side_ = std::thread([this] {
      while (auto bytes = jobs_.receive()) {
        hash_.update(*bytes);
        pending_.done();
      }
    });
  }

  std::string hex() {
    if (side_.joinable()) pending_.wait();
    return hash_.hex();
  }

 private:
  Reader& r_;
  Sha256 hash_;
  Channel<std::string_view> jobs_{16};
  WaitGroup pending_;
  int refills_ = 0;
  std::thread side_;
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

Expected<ChunkedFile> ChunkFile(Reader& r, const ChunkSink& emit) {
  HashingReader reader(r);
  Chunker chunker = NewChunker(reader);
  chunker.settle_ = [&reader] { reader.settle(); };
  ChunkedFile out;
  for (;;) {
    const std::string_view bytes = NORVA_TRY(chunker.Next());
    if (bytes.empty()) break;
    Chunk chunk{HashHex(bytes), static_cast<std::int64_t>(bytes.size()), 0};
    if (emit) NORVA_CHECK(emit(chunk, bytes));
    out.Size += chunk.Size;
    out.Chunks.push_back(std::move(chunk));
  }
  out.SHA256 = reader.hex();
  return out;
}

}  // namespace norva::depot
