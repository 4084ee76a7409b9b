// Decompress of 512 KiB chunk objects (zstd level 3) cut from game-like data: program
// code, text, incompressible media and runs of zeros. One core. The figure to compare is
// the output speed (bytes_per_second) of BM_Decompress, hash check included, against
// `zstd -b3 -B512K` on the same data: set NORVA_BENCH_CORPUS to a file name and the data
// is written there.
#include <benchmark/benchmark.h>
#include <zstd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "base/files.h"
#include "depot/manifest.h"
#include "depot/store.h"

namespace {

constexpr std::size_t kChunk = 512 * 1024;
constexpr std::size_t kCorpus = 128 << 20;

// Machine-code-like bytes: a small vocabulary of opcodes, operands mostly small.
void appendCode(std::string& out, std::size_t n, std::mt19937_64& rng) {
  static const unsigned char kOpcodes[] = {0x48, 0x89, 0x8b, 0xe8, 0x83, 0xc7, 0x0f, 0x85, 0x74,
                                           0xff, 0x41, 0x5d, 0xc3, 0x31, 0x85, 0x8d, 0x90, 0x66};
  std::geometric_distribution<int> small(0.3);
  const std::size_t end = out.size() + n;
  while (out.size() < end) {
    out += static_cast<char>(kOpcodes[rng() % sizeof kOpcodes]);
    if (rng() % 2) out += static_cast<char>(kOpcodes[rng() % sizeof kOpcodes]);
    const int operand = static_cast<int>(rng() % 5);
    for (int i = 0; i < operand; ++i) out += static_cast<char>(i == 0 ? small(rng) : rng() % 4);
  }
  out.resize(end);
}

// Log and configuration lines from a vocabulary of a few thousand words.
void appendText(std::string& out, std::size_t n, std::mt19937_64& rng) {
  static const std::vector<std::string> words = [] {
    std::mt19937_64 g(7);
    std::vector<std::string> w;
    for (int i = 0; i < 3000; ++i) {
      std::string word;
      for (int k = 3 + static_cast<int>(g() % 7); k > 0; --k)
        word += static_cast<char>('a' + g() % 26);
      w.push_back(word);
    }
    return w;
  }();
  std::geometric_distribution<int> pick(0.01);
  const std::size_t end = out.size() + n;
  while (out.size() < end) {
    out += words[static_cast<std::size_t>(pick(rng)) % words.size()];
    out += rng() % 9 == 0 ? "=" + std::to_string(rng() % 10000) + "\n" : " ";
  }
  out.resize(end);
}

void appendRandom(std::string& out, std::size_t n, std::mt19937_64& rng) {
  const std::size_t end = out.size() + n;
  while (out.size() < end) {
    const std::uint64_t v = rng();
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
  }
  out.resize(end);
}

// Stretches of 64 KiB to 2 MiB: 35% code, 25% text, 25% incompressible, 15% zeros.
std::string corpus() {
  std::mt19937_64 rng(42);
  std::string out;
  out.reserve(kCorpus + (2 << 20));
  while (out.size() < kCorpus) {
    const std::size_t n = (64 << 10) + rng() % (2 << 20);
    const int kind = static_cast<int>(rng() % 100);
    if (kind < 35) {
      appendCode(out, n, rng);
    } else if (kind < 60) {
      appendText(out, n, rng);
    } else if (kind < 85) {
      appendRandom(out, n, rng);
    } else {
      out.append(n, '\0');
    }
  }
  out.resize(kCorpus);
  return out;
}

struct Object {
  std::string stored;
  norva::depot::Chunk chunk;
};

const std::vector<Object>& objects() {
  static const std::vector<Object> all = [] {
    const std::string data = corpus();
    if (const char* path = std::getenv("NORVA_BENCH_CORPUS")) {
      if (norva::Error err = norva::WriteFile(norva::PathFromUtf8(path), data)) {
        std::fprintf(stderr, "%s\n", err.Message().c_str());
      }
    }
    std::vector<Object> v;
    for (std::size_t at = 0; at < data.size(); at += kChunk) {
      const std::string_view piece = std::string_view(data).substr(at, kChunk);
      std::string stored(ZSTD_compressBound(piece.size()), '\0');
      stored.resize(ZSTD_compress(stored.data(), stored.size(), piece.data(), piece.size(), 3));
      const auto size = static_cast<std::int64_t>(piece.size());
      v.push_back(
          {std::move(stored),
           {norva::depot::HashHex(piece).value(), size, static_cast<std::int64_t>(stored.size())}});
    }
    return v;
  }();
  return all;
}

void report(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kCorpus));
}

// The engine's path: shared decoder, length check, SHA-256 check.
void BM_Decompress(benchmark::State& state) {
  const auto& all = objects();
  for (auto _ : state) {
    for (const Object& o : all) {
      auto out = norva::depot::Decompress(o.stored, o.chunk);
      if (!out) state.SkipWithError(out.error().Message().c_str());
      benchmark::DoNotOptimize(out);
    }
  }
  report(state);
}
BENCHMARK(BM_Decompress)->Unit(benchmark::kMillisecond);

// The parts on their own: what the zstd benchmark measures, and the hash.
void BM_ZstdDecodeOnly(benchmark::State& state) {
  const auto& all = objects();
  ZSTD_DCtx* dctx = ZSTD_createDCtx();
  std::string out(kChunk, '\0');
  for (auto _ : state) {
    for (const Object& o : all) {
      benchmark::DoNotOptimize(
          ZSTD_decompressDCtx(dctx, out.data(), out.size(), o.stored.data(), o.stored.size()));
    }
  }
  ZSTD_freeDCtx(dctx);
  report(state);
}
BENCHMARK(BM_ZstdDecodeOnly)->Unit(benchmark::kMillisecond);

void BM_Sha256Only(benchmark::State& state) {
  const std::string data = corpus();
  for (auto _ : state) {
    for (std::size_t at = 0; at < data.size(); at += kChunk) {
      benchmark::DoNotOptimize(norva::depot::HashHex(std::string_view(data).substr(at, kChunk)));
    }
  }
  report(state);
}
BENCHMARK(BM_Sha256Only)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
