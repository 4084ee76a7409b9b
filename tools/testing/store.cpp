#include "tools/testing/store.h"

#include "depot/store.h"
#include "tools/publish.h"

namespace norva::tools::testing {

Store::Store() : key_(depot::testing::Must(ReleaseKey::Generate())) {}

Release Store::Publish(const depot::testing::Folder& files, const std::string& version,
                       const std::vector<std::string>& deleted) {
  TempDir src;
  depot::testing::Write(src.path(), files);
  PublishOptions opt;
  opt.src = src.path();
  opt.store = root();
  opt.version = version;
  opt.allowDowngrade = true;  // the tests' versions ("v1", "v2") are not ordered
  opt.buildId = "build-" + version;
  opt.deleted = deleted;
  opt.workers = 2;
  const PublishResult published = depot::testing::Must(tools::Publish(opt, key_));
  Release r;
  r.raw = depot::testing::Must(ReadFile(root() / PathFromUtf8(published.latest.Manifest)));
  r.man = depot::testing::Must(depot::DecodeManifest(r.raw, &published.latest));
  return r;
}

std::string Store::Object(const depot::Chunk& c) const {
  return depot::testing::Must(ReadFile(root() / PathFromUtf8(depot::ChunkPath(c.ID))));
}

}  // namespace norva::tools::testing
