// The chunker's speed: cutPoint alone over random data, SHA-256 alone (the ceiling of
// ChunkFile, which hashes every byte twice), and ChunkFile over a 1 GiB file in the page
// cache.
#include <benchmark/benchmark.h>

#include <random>

#include "base/files.h"
#include "base/io.h"
#include "base/testing/temp_dir.h"
#include "depot/cdc.h"
#include "depot/hash.h"

namespace norva::depot {
namespace {

std::string RandomBytes(std::size_t n) {
  std::mt19937_64 rng(42);
  std::string out(n, '\0');
  for (std::size_t i = 0; i + 8 <= n; i += 8) {
    const std::uint64_t v = rng();
    std::memcpy(out.data() + i, &v, 8);
  }
  return out;
}

void BM_cutPoint(benchmark::State& state) {
  const std::string data = RandomBytes(64 << 20);
  const std::string_view all(data);
  for (auto _ : state) {
    std::size_t chunks = 0;
    for (std::size_t at = 0; at < all.size(); ++chunks) at += cutPoint(all.substr(at));
    benchmark::DoNotOptimize(chunks);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.size()));
}
BENCHMARK(BM_cutPoint)->Unit(benchmark::kMillisecond);

void BM_Sha256(benchmark::State& state) {
  const std::string data = RandomBytes(4 << 20);
  for (auto _ : state) {
    Sha256 hash;
    hash.Update(data);
    benchmark::DoNotOptimize(hash.Hex());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.size()));
}
BENCHMARK(BM_Sha256)->Unit(benchmark::kMillisecond);

void BM_ChunkFile(benchmark::State& state) {
  TempDir dir;
  const Path file = dir.path() / "big.bin";
  const std::string block = RandomBytes(64 << 20);
  {
    FileHandle out = FileHandle::Open(file, OpenMode::Replace()).value();
    for (std::int64_t i = 0; i < state.range(0) / static_cast<std::int64_t>(block.size()); ++i) {
      if (Error err = out.WriteAll(block.data(), block.size())) {
        state.SkipWithError(err.Message().c_str());
        return;
      }
    }
  }
  for (auto _ : state) {
    FileHandle in = FileHandle::Open(file).value();
    FileReader reader(in);
    auto cut = ChunkFile(reader);
    if (!cut) state.SkipWithError(cut.error().Message().c_str());
    benchmark::DoNotOptimize(cut);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
// The file is written just before, so it is in the page cache.
BENCHMARK(BM_ChunkFile)->Arg(std::int64_t{1} << 30)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace norva::depot

BENCHMARK_MAIN();
