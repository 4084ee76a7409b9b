// Releases for the end-to-end tests: game folders' content, published with the development
// key.
#pragma once

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "base/files.h"
#include "tools/publish.h"

namespace norva::testing {

// Bytes that do not compress, the same for the same seed.
inline std::string RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(rng());
  return out;
}

// Publishes the folder `src` into `store` as `version` (build id "b-" + version), signed with
// the key in `key_file`.
inline void PublishFolder(const Path& src, const Path& store, const std::string& version,
                          const Path& key_file) {
  tools::PublishOptions options;
  options.src = src;
  options.store = store;
  options.version = version;
  options.build_id = "b-" + version;
  auto key = tools::ReleaseKey::Load(key_file);
  ASSERT_TRUE(key) << key.error().message();
  auto published = tools::Publish(options, *key);
  ASSERT_TRUE(published) << published.error().message();
}

}  // namespace norva::testing
