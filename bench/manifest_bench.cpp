// DecodeManifest of a large release: 100,000 files in 400,000 chunks. Reports the time per
// decode and the peak of heap memory during it as a multiple of the decompressed JSON.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>

#include "base/strings.h"
#include "depot/manifest.h"
#include "depot/manifest_json.h"

namespace {

// Heap accounting through the global allocation functions.
std::atomic<std::int64_t> heapNow{0};
std::atomic<std::int64_t> heapPeak{0};

void* counted(std::size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  const std::int64_t now = heapNow += static_cast<std::int64_t>(malloc_usable_size(p));
  for (std::int64_t peak = heapPeak; now > peak && !heapPeak.compare_exchange_weak(peak, now);) {
  }
  return p;
}

void uncounted(void* p) {
  if (!p) return;
  heapNow -= static_cast<std::int64_t>(malloc_usable_size(p));
  std::free(p);
}

}  // namespace

void* operator new(std::size_t n) {
  return counted(n);
}
void* operator new[](std::size_t n) {
  return counted(n);
}
void operator delete(void* p) noexcept {
  uncounted(p);
}
void operator delete[](void* p) noexcept {
  uncounted(p);
}
void operator delete(void* p, std::size_t) noexcept {
  uncounted(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  uncounted(p);
}

namespace {

using norva::depot::Chunk;
using norva::depot::File;
using norva::depot::Manifest;

std::string randomHash(std::mt19937_64& rng) {
  std::string bytes(32, '\0');
  for (char& c : bytes) c = static_cast<char>(rng());
  return norva::HexEncode(bytes);
}

// Game-like paths: a few hundred folders, numbered assets with ordinary extensions.
Manifest largeManifest() {
  std::mt19937_64 rng(2024);
  const char* kinds[] = {"textures", "models", "sound", "maps", "locale", "shaders", "ui"};
  const char* extensions[] = {".dds", ".mdl", ".ogg", ".map", ".txt", ".fx", ".png"};
  Manifest m;
  m.Format = 2;
  m.Version = "20240501.120000";
  m.BuildID = "bench";
  m.Created = "2024-05-01T12:00:00Z";
  m.Chunker = std::string(norva::depot::kChunkerName);
  m.Files.reserve(100'000);
  for (int i = 0; i < 100'000; ++i) {
    const int kind = i % 7;
    File f;
    f.Path = std::string("data/") + kinds[kind] + "/pack" + std::to_string(i % 300) + "/asset_" +
             std::to_string(i) + extensions[kind];
    f.SHA256 = randomHash(rng);
    for (int k = 0; k < 4; ++k) {
      const std::int64_t size = 131'072 + static_cast<std::int64_t>(rng() % 1'900'000);
      f.Chunks.push_back({randomHash(rng), size, size / 2 + 1});
      f.Size += size;
    }
    m.Files.push_back(std::move(f));
  }
  return m;
}

void BM_DecodeManifest(benchmark::State& state) {
  const Manifest m = largeManifest();
  const std::string raw = norva::depot::EncodeManifest(m).value();
  const auto json_size = static_cast<double>(norva::depot::ManifestJSON(m).size());
  std::int64_t peak = 0;
  for (auto _ : state) {
    const std::int64_t before = heapNow;
    heapPeak = before;
    auto decoded = norva::depot::DecodeManifest(raw, nullptr);
    peak = std::max(peak, heapPeak.load() - before);
    if (!decoded) state.SkipWithError(decoded.error().Message().c_str());
    state.PauseTiming();  // freeing the result is the caller's cost
    decoded = {};
    state.ResumeTiming();
  }
  state.counters["json_MiB"] = json_size / (1 << 20);
  state.counters["stored_MiB"] = static_cast<double>(raw.size()) / (1 << 20);
  state.counters["peak_MiB"] = static_cast<double>(peak) / (1 << 20);
  state.counters["peak_per_json"] = static_cast<double>(peak) / json_size;
}
BENCHMARK(BM_DecodeManifest)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
