// Game folders for the engine's tests: reproducible file contents, whole folders written
// and listed in one call. A helper that fails throws, which fails the test that called it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/files.h"

namespace norva::depot::testing {

inline constexpr std::size_t KiB = 1024;

template <typename T>
T Must(Expected<T> value) {
  if (!value) throw std::runtime_error(value.error().Message());
  return std::move(*value);
}

inline void Must(const Error& err) {
  if (err) throw std::runtime_error(err.Message());
}

// `n` bytes that depend only on `seed`.
inline std::string Bytes(std::size_t n, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::string out(n, '\0');
  for (std::size_t i = 0; i < n; i += 8) {
    const std::uint64_t v = rng();
    std::memcpy(out.data() + i, &v, std::min<std::size_t>(8, n - i));
  }
  return out;
}

// Writes a file, creating its folders.
inline void Put(const Path& root, std::string_view rel, std::string_view content) {
  const Path p = root / PathFromUtf8(rel);
  Must(MakeDirs(p.parent_path()));
  Must(WriteFile(p, content));
}

// A folder's files by relative path.
using Folder = std::map<std::string, std::string>;

inline void Write(const Path& root, const Folder& files) {
  for (const auto& [rel, content] : files) Put(root, rel, content);
}

// Relative paths of every file under `root` (".norva" included), sorted.
inline std::vector<std::string> Tree(const Path& root) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    if (e.is_directory()) continue;
    // "/" between folders, as in manifests, on Windows too.
    const std::u8string rel = e.path().lexically_relative(root).generic_u8string();
    out.emplace_back(reinterpret_cast<const char*>(rel.data()), rel.size());
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace norva::depot::testing
