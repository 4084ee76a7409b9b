#include "depot/cdc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>

namespace norva::depot {
namespace {

// Deterministic bytes: SplitMix64 outputs from `seed`, little-endian.
std::string pseudoRandom(std::size_t n, std::uint64_t seed) {
  std::string out(n + 8, '\0');
  for (std::size_t i = 0; i < n; i += 8) {
    seed += 0x9E3779B97F4A7C15;
    std::uint64_t z = seed;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
    z ^= z >> 31;
    for (int b = 0; b < 8; ++b) out[i + b] = static_cast<char>(z >> (8 * b));
  }
  out.resize(n);
  return out;
}

// Hands out `data` at most `step` bytes per read; fails once `fail_at` bytes are read.
class StringReader : public Reader {
 public:
  StringReader(std::string_view data, std::size_t step, std::size_t fail_at = SIZE_MAX)
      : data_(data), step_(step), failAt_(fail_at) {}
  Expected<std::size_t> read(void* buf, std::size_t n) override {
    if (at_ >= failAt_) return std::unexpected(failure);
    n = std::min({n, step_, data_.size() - at_, failAt_ - at_});
    std::memcpy(buf, data_.data() + at_, n);
    at_ += n;
    return n;
  }
  const Error failure = Error::New("disk on fire");

 private:
  std::string_view data_;
  std::size_t step_;
  std::size_t failAt_;
  std::size_t at_ = 0;
};

ChunkedFile cutAll(std::string_view data, std::size_t step = 1 << 20) {
  StringReader reader(data, step);
  auto cut = ChunkFile(reader);
  EXPECT_TRUE(cut.has_value()) << cut.error().Message();
  return cut.value_or(ChunkedFile{});
}

std::vector<std::int64_t> Sizes(const ChunkedFile& cut) {
  std::vector<std::int64_t> sizes;
  for (const Chunk& c : cut.Chunks) sizes.push_back(c.Size);
  return sizes;
}

TEST(Gear, TableIsSplitMix64FromTheSeed) {
  const auto& gear = gearTable();
  EXPECT_EQ(gear[0], 0xc9bcfd874e2e3d15u);
  EXPECT_EQ(gear[1], 0x7b38f7a94d5095f2u);
  EXPECT_EQ(gear[2], 0x1aae1ea761640babu);
  EXPECT_EQ(gear[255], 0x2a1159df904a4765u);
}

TEST(ChunkFile, GoldenCutsOfAPseudoRandomInput) {
  const std::string data = pseudoRandom(10 * 1024 * 1024 + 12345, 1);
  std::string emitted;
  StringReader reader(data, 1 << 20);
  auto cut = ChunkFile(reader, [&](const Chunk& c, std::string_view bytes) {
    EXPECT_EQ(c.ID, HashHex(bytes).value());
    EXPECT_EQ(c.Size, static_cast<std::int64_t>(bytes.size()));
    emitted += bytes;
    return Error{};
  });
  ASSERT_TRUE(cut) << cut.error().Message();

  const std::vector<std::int64_t> golden = {596083, 373715, 811984, 614298, 589260, 594272, 552720,
                                            338665, 561985, 823152, 563789, 603576, 573709, 546680,
                                            664452, 571423, 662128, 434861, 21353};
  EXPECT_EQ(Sizes(*cut), golden);
  EXPECT_EQ(cut->SHA256, "82fae16503fb176acb8af3997bda92321991494f79b6af036b3fb5e6a671f772");
  EXPECT_EQ(cut->Size, static_cast<std::int64_t>(data.size()));
  EXPECT_EQ(emitted, data);
  for (const Chunk& c : cut->Chunks) EXPECT_EQ(c.CSize, 0);

  // Without a sink the chunks are hashed beside the cutting: the same list and hash.
  for (std::size_t step : {std::size_t{4093}, std::size_t{3} << 20}) {
    const ChunkedFile plain = cutAll(data, step);
    EXPECT_EQ(plain.Chunks, cut->Chunks) << step;
    EXPECT_EQ(plain.SHA256, cut->SHA256) << step;
  }
}

TEST(ChunkFile, SmallInputsAreOneChunkOrNone) {
  for (std::size_t size : {0, 1, 131072, 131073}) {
    SCOPED_TRACE(size);
    const std::string data = pseudoRandom(size, 7);
    const ChunkedFile cut = cutAll(data);
    EXPECT_EQ(cut.SHA256, HashHex(data).value());
    EXPECT_EQ(cut.Size, static_cast<std::int64_t>(size));
    if (size == 0) {
      EXPECT_TRUE(cut.Chunks.empty());
      continue;
    }
    ASSERT_EQ(cut.Chunks.size(), 1u);
    EXPECT_EQ(cut.Chunks[0], (Chunk{HashHex(data).value(), static_cast<std::int64_t>(size), 0}));
  }
}

TEST(ChunkFile, UncuttableInputIsCutAtTheMaximum) {
  const std::string zeros(5 * 1024 * 1024, '\0');
  const ChunkedFile cut = cutAll(zeros);
  EXPECT_EQ(Sizes(cut), (std::vector<std::int64_t>{2097152, 2097152, 1048576}));
  EXPECT_EQ(cut.Chunks[0].ID, cut.Chunks[1].ID);
}

TEST(ChunkFile, BoundariesIgnoreHowTheReaderSplitsItsReads) {
  const std::string data = pseudoRandom(3 * 1024 * 1024 + 777, 3);
  const ChunkedFile whole = cutAll(data, 1 << 20);
  ASSERT_GT(whole.Chunks.size(), 2u);
  for (std::size_t step : {1, 4093, 3 << 20}) {
    SCOPED_TRACE(step);
    const ChunkedFile pieces = cutAll(data, step);
    EXPECT_EQ(pieces.Chunks, whole.Chunks);
    EXPECT_EQ(pieces.SHA256, whole.SHA256);
  }
}

TEST(ChunkFile, AnInsertionChangesOnlyTheChunksAroundIt) {
  const std::string before = pseudoRandom(8 * 1024 * 1024, 11);
  const std::size_t at = 3 * 1024 * 1024 + 5;
  std::string after = before;
  after.insert(at, pseudoRandom(100, 12));
  const std::vector<Chunk> a = cutAll(before).Chunks;
  const std::vector<Chunk> b = cutAll(after).Chunks;

  const std::size_t prefix =
      std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin();
  const std::size_t suffix =
      std::mismatch(a.rbegin(), a.rend(), b.rbegin(), b.rend()).first - a.rbegin();
  std::int64_t unchanged_bytes = 0;
  for (std::size_t i = 0; i < prefix; ++i) unchanged_bytes += a[i].Size;
  // Every chunk that ends before the insertion is kept, and the cuts fall back into step
  // within two chunks after it.
  EXPECT_GT(unchanged_bytes + a[prefix].Size, static_cast<std::int64_t>(at));
  EXPECT_LE(a.size() - prefix - suffix, 2u);
  EXPECT_LE(b.size() - prefix - suffix, 2u);
}

TEST(ChunkFile, ReaderAndSinkErrorsEndTheCut) {
  const std::string data = pseudoRandom(6 * 1024 * 1024, 5);
  StringReader failing(data, 1 << 20, 3 * 1024 * 1024);
  auto cut = ChunkFile(failing);
  ASSERT_FALSE(cut);
  EXPECT_TRUE(cut.error().Same(failing.failure));

  StringReader reader(data, 1 << 20);
  const Error stop = Error::New("enough");
  int calls = 0;
  cut = ChunkFile(reader,
                  [&](const Chunk&, std::string_view) { return ++calls == 2 ? stop : Error{}; });
  ASSERT_FALSE(cut);
  EXPECT_TRUE(cut.error().Same(stop));
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace norva::depot
