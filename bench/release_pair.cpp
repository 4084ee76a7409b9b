// Writes a pair of game folders shaped like a real patch, from a fixed seed:
//   OUT/A: a few files of 200-400 MiB, a few hundred of 1-16 MiB, a few thousand small ones;
//   OUT/B: A with a few KiB inserted into two large files, data appended to some medium
//          files, 5% of the medium files replaced, a few files deleted and a few added;
//   OUT/C: A, and a copy of each of its files under copy/: an update from A to C writes as
//          many bytes as A holds, every one of them taken from local files.
// usage: release_pair OUT [--seed N] [--scale K] [--sets ABC]
//   K multiplies every count (1: about 2 GiB a folder); --sets names the folders to write
//   (default AB).
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/files.h"

namespace {

using norva::Path;

constexpr std::int64_t kMiB = 1 << 20;

// Fast deterministic bytes: each 8 bytes from SplitMix64.
class bytes {
 public:
  explicit bytes(std::uint64_t seed) : x_(seed) {}
  void fill(char* out, std::size_t n) {
    for (std::size_t i = 0; i < n; i += 8) {
      std::uint64_t z = (x_ += 0x9E3779B97F4A7C15);
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
      z ^= z >> 31;
      std::memcpy(out + i, &z, std::min<std::size_t>(8, n - i));
    }
  }

 private:
  std::uint64_t x_;
};

// The content of a file: pieces of seeded bytes, so that B can share most of A's.
struct piece {
  std::uint64_t seed;
  std::int64_t skip;  // bytes of that seed's stream to leave out at the start
  std::int64_t size;
};
using content = std::vector<piece>;

struct file {
  std::string rel;
  content parts;
};

std::int64_t sizeOf(const content& c) {
  std::int64_t n = 0;
  for (const piece& p : c) n += p.size;
  return n;
}

void write(const Path& root, const file& f) {
  const Path p = root / f.rel;
  if (norva::Error e = norva::MakeDirs(p.parent_path())) throw std::runtime_error(e.Message());
  auto out = norva::FileHandle::Open(p, norva::OpenMode::Replace());
  if (!out) throw std::runtime_error(out.error().Message());
  std::string buf(kMiB, '\0');
  for (const piece& pc : f.parts) {
    // Streams are produced in 8-byte steps: skips are multiples of 8.
    bytes gen(pc.seed);
    for (std::int64_t left = pc.skip; left > 0;) {
      const std::int64_t k = std::min<std::int64_t>(left, kMiB);
      gen.fill(buf.data(), k);
      left -= k;
    }
    for (std::int64_t left = pc.size; left > 0;) {
      const std::int64_t k = std::min<std::int64_t>(left, kMiB);
      gen.fill(buf.data(), k);
      if (norva::Error e = out->WriteAll(buf.data(), k)) throw std::runtime_error(e.Message());
      left -= k;
    }
  }
}

struct pair {
  std::vector<file> a, b, c;
};

pair make(std::uint64_t seed, int scale) {
  std::mt19937_64 rng(seed);
  auto uniform = [&](std::int64_t lo, std::int64_t hi) {
    return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng);
  };
  auto logUniform = [&](double lo, double hi) {
    return static_cast<std::int64_t>(
        std::exp(std::uniform_real_distribution<double>(std::log(lo), std::log(hi))(rng)));
  };
  std::uint64_t next_seed = seed * 1000003;
  auto fresh = [&](std::int64_t size) { return content{{++next_seed, 0, size}}; };

  pair out;
  std::vector<std::size_t> large, medium, small;
  for (int i = 0; i < 3 * scale; ++i) {
    large.push_back(out.a.size());
    out.a.push_back({fmt::format("data/pack{}.big", i), fresh(uniform(200, 400) * kMiB)});
  }
  for (int i = 0; i < 240 * scale; ++i) {
    medium.push_back(out.a.size());
    const auto size = logUniform(1.0 * kMiB, 16.0 * kMiB) / 8 * 8;
    out.a.push_back({fmt::format("data/maps/m{:03}/map.dat", i), fresh(size)});
  }
  for (int i = 0; i < 3000 * scale; ++i) {
    small.push_back(out.a.size());
    out.a.push_back(
        {fmt::format("data/ui/{:02}/s{:04}.txt", i % 40, i), fresh(uniform(1, 64) * 1024)});
  }

  out.b = out.a;
  // A few KiB inserted into two large files.
  for (int k = 0; k < 2; ++k) {
    content& c = out.b[large[k]].parts;
    const std::int64_t at = uniform(1, c[0].size / 8 - 1) * 8;
    const piece whole = c[0];
    c = {{whole.seed, 0, at},
         {++next_seed, 0, uniform(1, 8) * 1024},
         {whole.seed, at, whole.size - at}};
  }
  // Appended to some medium files; 5% of them replaced.
  for (std::size_t k = 0; k < medium.size(); ++k) {
    content& c = out.b[medium[k]].parts;
    if (k % 10 == 3) c.push_back({++next_seed, 0, uniform(16, 1024) * 1024});
    if (k % 20 == 7) c = fresh(sizeOf(c));
  }
  // A few deleted, a few added.
  std::vector<file> kept;
  for (std::size_t i = 0; i < out.b.size(); ++i) {
    if (i % 701 != 5) kept.push_back(std::move(out.b[i]));
  }
  out.b = std::move(kept);
  for (int i = 0; i < 20 * scale; ++i) {
    out.b.push_back({fmt::format("data/new/n{:03}.txt", i), fresh(uniform(1, 64) * 1024)});
  }
  out.b.push_back({"data/new/extra.dat", fresh(8 * kMiB)});

  out.c = out.a;
  for (const file& f : out.a) out.c.push_back({"copy/" + f.rel, f.parts});
  return out;
}

int usage() {
  std::fputs(
      "usage: release_pair OUT [--seed N] [--scale K] [--sets ABC]\n"
      "  writes the folders named by --sets (default AB) under OUT; K multiplies every count\n",
      stderr);
  return 2;
}

bool number(std::string_view text, auto& out) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

int main(int argc, char** argv) {
  // OUT is a folder name, never a flag: "--help" must not become a folder.
  if (argc < 2 || argv[1][0] == '-') return usage();
  const Path root = argv[1];
  std::uint64_t seed = 1;
  int scale = 1;
  std::string_view sets = "AB";
  for (int i = 2; i < argc; i += 2) {
    if (i + 1 >= argc) return usage();
    const std::string_view flag = argv[i], value = argv[i + 1];
    bool ok = false;
    if (flag == "--seed") {
      ok = number(value, seed);
    } else if (flag == "--scale") {
      ok = number(value, scale) && scale > 0;
    } else if (flag == "--sets") {
      sets = value;
      ok = !value.empty() && value.find_first_not_of("ABC") == std::string_view::npos;
    }
    if (!ok) return usage();
  }
  const pair p = make(seed, scale);
  try {
    for (const auto& [name, files] : {std::pair{'A', &p.a}, {'B', &p.b}, {'C', &p.c}}) {
      if (sets.find(name) == std::string_view::npos) continue;
      std::int64_t total = 0;
      for (const file& f : *files) write(root / std::string(1, name), f), total += sizeOf(f.parts);
      fmt::print("{}: {} files, {} MiB\n", name, files->size(), total / kMiB);
    }
  } catch (const std::exception& e) {
    fmt::print(stderr, "release_pair: {}\n", e.what());
    return 1;
  }
  return 0;
}
