// A chunk store for the engine's tests, filled by the real release publisher: every release
// of a test goes into the same store, signed with a key of the test's own.
#pragma once

#include <string>
#include <vector>

#include "base/files.h"
#include "base/testing/temp_dir.h"
#include "depot/manifest.h"
#include "depot/testing/files.h"
#include "tools/release_key.h"

namespace norva::tools::testing {

struct Release {
  depot::Manifest man;
  std::string raw;  // the manifest's stored bytes
};

class Store {
 public:
  Store();
  const Path& root() const { return dir_.path(); }
  // Publishes `files` as `version`; versions need not be ordered.
  Release Publish(const depot::testing::Folder& files, const std::string& version,
                  const std::vector<std::string>& deleted = {});
  // The stored object of a chunk.
  std::string Object(const depot::Chunk& c) const;

 private:
  TempDir dir_;
  ReleaseKey key_;
};

}  // namespace norva::tools::testing
