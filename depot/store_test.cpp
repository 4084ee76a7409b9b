#include "depot/store.h"

#include <gtest/gtest.h>
#include <zstd.h>

#include <thread>
#include <vector>

#include "depot/errors.h"

namespace norva::depot {
namespace {

std::string zstd(std::string_view data) {
  std::string out(ZSTD_compressBound(data.size()), '\0');
  out.resize(ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 3));
  return out;
}

Chunk chunkOf(std::string_view data) {
  return {HashHex(data).value(), static_cast<std::int64_t>(data.size()), 1};
}

std::string sample(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; s.size() < n; ++i) s += "line " + std::to_string(i * 7919 % 1000) + "\n";
  s.resize(n);
  return s;
}

TEST(ChunkPath, FolderOfTheFirstTwoCharacters) {
  EXPECT_EQ(ChunkPath("3fab12"), "chunks/3f/3fab12");
}

TEST(Decompress, OneFrameOrSeveral) {
  const std::string data = sample(300'000);
  EXPECT_EQ(Decompress(zstd(data), chunkOf(data)).value(), data);
  const std::string frames = zstd(data.substr(0, 1000)) + zstd(data.substr(1000));
  EXPECT_EQ(Decompress(frames, chunkOf(data)).value(), data);
}

TEST(Decompress, LengthIsCheckedBeforeTheHash) {
  const std::string data = sample(1000);
  const std::string id = HashHex("something else").value();
  const std::string name = id.substr(0, 12);
  struct Case {
    std::string stored;
    std::int64_t size;
    std::string message;
  };
  const Case cases[] = {
      {zstd(data + "x"), 1000, "chunk " + name + ": 1001 bytes, expected 1000"},
      {zstd(data.substr(1)), 1000, "chunk " + name + ": 999 bytes, expected 1000"},
      {zstd(data), 1000, "chunk " + name + ": content does not match its hash"},
      {zstd(std::string((4 << 20) + 1, 'z')), 1000,
       "chunk " + name + ": decoded size exceeds 4194304 bytes"},
      {"this is no zstandard object", 1000, "chunk " + name + ": zstd: Unknown frame descriptor"},
      {zstd(data).substr(0, 100), 1000, "chunk " + name + ": zstd: Src size is incorrect"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Decompress(c.stored, {id, c.size, 1}).error().Message(), c.message);
  }
  EXPECT_TRUE(Is(Decompress(zstd(data), {id, 1000, 1}).error(), ErrChunkHash));
}

TEST(Decompress, TheLimitIsFourMiBAndShortNamesAreWhole) {
  const std::string big(4 << 20, 'z');
  EXPECT_TRUE(Decompress(zstd(big), chunkOf(big)));
  EXPECT_EQ(Decompress(zstd("abc"), {"abc123", 3, 1}).error().Message(),
            "chunk abc123: content does not match its hash");
}

TEST(Decompress, ManyTasksShareTheDecoder) {
  const std::string data = sample(200'000);
  const std::string stored = zstd(data);
  std::atomic<int> good = 0;
  {
    std::vector<std::jthread> tasks;
    for (int i = 0; i < 16; ++i) {
      tasks.emplace_back([&] {
        for (int k = 0; k < 20; ++k) good += Decompress(stored, chunkOf(data)) ? 1 : 0;
      });
    }
  }
  EXPECT_EQ(good, 16 * 20);
}

}  // namespace
}  // namespace norva::depot
