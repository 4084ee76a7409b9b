// Releases for the end-to-end tests: game folders' content, published with the development
// key.
#pragma once

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "base/files.h"
#include "depot/hash.h"
#include "tools/patch_server.h"
#include "tools/publish.h"

namespace norva::testing {

// Bytes that do not compress, the same for the same seed.
inline std::string RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(rng());
  return out;
}

// Under `root`: the release's source folder `src`, holding data/world.pak (`world_bytes`
// random bytes from `seed`) and readme.txt, and the player's empty game folder `game`.
inline ::testing::AssertionResult MakeSourceAndGame(const Path& root, std::size_t world_bytes,
                                                    unsigned seed) {
  for (const Path& dir : {root / "src" / "data", root / "game"}) {
    if (Error err = MakeDirs(dir)) return ::testing::AssertionFailure() << err.Message();
  }
  if (Error err = WriteFile(root / "src" / "data" / "world.pak", RandomBytes(world_bytes, seed)))
    return ::testing::AssertionFailure() << err.Message();
  if (Error err = WriteFile(root / "src" / "readme.txt", "Norva\n"))
    return ::testing::AssertionFailure() << err.Message();
  return ::testing::AssertionSuccess();
}

// A patch server serving the store `root`/store and keeping reports in `root`/reports.
inline Expected<std::unique_ptr<tools::PatchServer>> ServeStore(const Path& root) {
  tools::PatchServerOptions options;
  options.store = root / "store";
  options.reports = root / "reports";
  return tools::PatchServer::Start(options);
}

// Publishes the folder `src` into `store` as `version` (build id "b-" + version), signed with
// the key in `key_file`. Callers assert on the result, so that a failure stops the test.
inline ::testing::AssertionResult PublishFolder(const Path& src, const Path& store,
                                                const std::string& version, const Path& key_file) {
  tools::PublishOptions options;
  options.src = src;
  options.store = store;
  options.version = version;
  options.buildId = "b-" + version;
  auto key = tools::ReleaseKey::Load(key_file);
  if (!key) return ::testing::AssertionFailure() << "release key: " << key.error().Message();
  auto published = tools::Publish(options, *key);
  if (!published)
    return ::testing::AssertionFailure() << "publish: " << published.error().Message();
  return ::testing::AssertionSuccess();
}

// A file's size and SHA-256 (or "<missing>"): compared instead of the contents, so that a
// mismatch of large files prints two short lines.
inline std::string Fingerprint(const Path& file) {
  auto bytes = ReadFile(file);
  if (!bytes) return "<missing>";
  depot::Sha256 hash;
  hash.Update(*bytes);
  return fmt::format("{} bytes, sha256 {}", bytes->size(), hash.Hex().value());
}

}  // namespace norva::testing
