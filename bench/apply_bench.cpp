// The engine's local work, without a server:
//   BM_UpToDate   an up-to-date check of 20,000 files whose state is known (no content read);
//   BM_FullVerify a full verification of the folder named by NORVA_BENCH_DIR (the release
//                 made by release_pair; bench/peers.sh sets it), its data in the page cache;
//   BM_FreshInstall an install of 256 MiB from chunk objects held in memory: each chunk is
//                 proved when it arrives and again when its cache entry is read back.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <unordered_map>

#include <zstd.h>

#include "base/io.h"
#include "base/testing/temp_dir.h"
#include "depot/cdc.h"
#include "depot/store.h"
#include "depot/update.h"

namespace norva::depot {
namespace {

// Never asked: every file is already in place.
struct noServer : Fetcher {
  Expected<std::string> Get(const Ctx&, std::string_view rel) override {
    return std::unexpected(Errorf("{}: unexpected request", rel));
  }
};

File Describe(const Path& root, const std::string& rel) {
  FileHandle in = FileHandle::Open(root / rel).value();
  FileReader reader(in);
  ChunkedFile cut = ChunkFile(reader).value();
  for (Chunk& c : cut.Chunks) c.CSize = c.Size;
  return File{rel, cut.Size, cut.SHA256, std::move(cut.Chunks)};
}

// The manifest of every regular file under `root`, cut on all cores.
Manifest Describe(const Path& root) {
  Manifest m;
  m.Format = kFormat;
  m.Version = "bench";
  m.Chunker = std::string(kChunkerName);
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    const std::string rel = PathToUtf8(e.path().lexically_relative(root));
    if (!e.is_regular_file() || rel.starts_with(".norva")) continue;
    m.Files.emplace_back().Path = rel;
  }
  std::atomic<std::size_t> next{0};
  {
    std::vector<std::jthread> tasks;
    for (unsigned k = 0; k < std::thread::hardware_concurrency(); ++k) {
      tasks.emplace_back([&] {
        for (std::size_t i; (i = next++) < m.Files.size();) {
          m.Files[i] = Describe(root, m.Files[i].Path);
        }
      });
    }
  }
  return m;
}

struct run {
  Result result;
  std::int64_t hashed = 0;
};

run Check(const Manifest& m, const std::string& raw, const Path& dir, bool full) {
  Options o;
  o.Dir = PathToUtf8(dir);
  o.Fetch = std::make_shared<noServer>();
  o.ManifestRaw = raw;
  o.FullVerify = full;
  run out;
  o.Progress = [&](const Progress& p) {
    if (p.Phase == kVerifying) out.hashed = p.BytesHashed;
  };
  auto res = Update(Background(), m, o);
  if (!res) throw std::runtime_error(res.error().Message());
  out.result = *res;
  return out;
}

void BM_UpToDate(benchmark::State& state) {
  TempDir dir;
  for (int i = 0; i < 20'000; ++i) {
    const Path p = dir.path() / std::to_string(i % 100) / (std::to_string(i) + ".dat");
    Error err = MakeDirs(p.parent_path());
    if (!err) err = WriteFile(p, std::string(1024 + i % 4096, static_cast<char>(i)));
    if (err) return state.SkipWithError(err.Message().c_str());
  }
  const Manifest m = Describe(dir.path());
  const std::string raw = EncodeManifest(m).value();
  Check(m, raw, dir.path(), false);  // learns the state
  for (auto _ : state) {
    const run r = Check(m, raw, dir.path(), false);
    if (!r.result.AlreadyLatest) state.SkipWithError("not up to date");
    state.counters["bytes_hashed"] = static_cast<double>(r.hashed);
  }
}
BENCHMARK(BM_UpToDate)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_FullVerify(benchmark::State& state) {
  const char* folder = std::getenv("NORVA_BENCH_DIR");
  if (!folder) {
    state.SkipWithError("NORVA_BENCH_DIR names no folder");
    return;
  }
  const Path dir = folder;
  const Manifest m = Describe(dir);  // also brings the data into the page cache
  const std::string raw = EncodeManifest(m).value();
  std::int64_t bytes = 0;
  for (const File& f : m.Files) bytes += f.Size;
  for (auto _ : state) {
    const run r = Check(m, raw, dir, true);
    if (!r.result.AlreadyLatest || r.hashed != bytes) state.SkipWithError("not read whole");
  }
  state.SetBytesProcessed(state.iterations() * bytes);
  if (Error err = RemoveAll(dir / ".norva")) state.SkipWithError(err.Message().c_str());
}
BENCHMARK(BM_FullVerify)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Chunk objects in memory, compressed as the publisher stores them.
struct memoryServer : Fetcher {
  std::unordered_map<std::string, std::string> objects;  // by path
  Expected<std::string> Get(const Ctx&, std::string_view rel) override {
    const auto it = objects.find(std::string(rel));
    if (it == objects.end()) return std::unexpected(Errorf("{}: not served", rel));
    return it->second;
  }
};

void BM_FreshInstall(benchmark::State& state) {
  TempDir source, game;
  std::uint64_t x = 88172645463325252ull;  // xorshift: incompressible, reproducible
  for (int i = 0; i < 64; ++i) {
    std::string content(4 << 20, '\0');
    for (std::size_t k = 0; k + 8 <= content.size(); k += 8) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      std::memcpy(content.data() + k, &x, 8);
    }
    if (Error err = WriteFile(source.path() / (std::to_string(i) + ".pak"), content)) {
      return state.SkipWithError(err.Message().c_str());
    }
  }
  Manifest m = Describe(source.path());
  auto server = std::make_shared<memoryServer>();
  std::int64_t bytes = 0;
  for (File& f : m.Files) {
    const std::string content = ReadFile(source.path() / f.Path).value();
    std::size_t at = 0;
    for (Chunk& c : f.Chunks) {
      std::string object(ZSTD_compressBound(c.Size), '\0');
      object.resize(ZSTD_compress(object.data(), object.size(), content.data() + at, c.Size, 1));
      c.CSize = static_cast<std::int64_t>(object.size());
      server->objects[ChunkPath(c.ID)] = std::move(object);
      at += c.Size;
    }
    bytes += f.Size;
  }
  const std::string raw = EncodeManifest(m).value();
  for (auto _ : state) {
    state.PauseTiming();
    if (Error err = RemoveAll(game.path())) return state.SkipWithError(err.Message().c_str());
    state.ResumeTiming();
    Options o;
    o.Dir = PathToUtf8(game.path());
    o.Fetch = server;
    o.ManifestRaw = raw;
    auto res = Update(Background(), m, o);
    if (!res) return state.SkipWithError(res.error().Message().c_str());
    if (res->FilesPatched != static_cast<std::int64_t>(m.Files.size())) {
      state.SkipWithError("not every file installed");
    }
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_FreshInstall)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace
}  // namespace norva::depot

BENCHMARK_MAIN();
