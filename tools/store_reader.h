// Reading a published store as the operator's tools see it: its pointer, the releases in
// its manifest folder, and its chunk objects. Nothing here writes to the store.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/files.h"
#include "depot/manifest.h"

namespace norva::tools {

inline constexpr std::string_view kManifestsFolder = "manifests";
inline constexpr std::string_view kManifestSuffix = ".json.gz";

// One file of the manifest folder.
struct StoredRelease {
  std::string version;           // the file name without its suffix
  std::string rel;               // "manifests/<version>.json.gz"
  std::int64_t publishedNs = 0;  // the file's modification time: when it was published
  std::int64_t size = 0;
};

// The releases of the store, oldest first: by publishing time, then by version.
Expected<std::vector<StoredRelease>> ListReleases(const Path& store);

// The manifest of a release of the store, decoded and validated; `pointer` as in
// DecodeManifest.
Expected<depot::Manifest> ReadManifest(const Path& store, std::string_view rel,
                                       const depot::Latest* pointer = nullptr);
// The same for the release named `version`.
Expected<depot::Manifest> ReadRelease(const Path& store, std::string_view version);

// The pointer's payload. With a public key its signature is verified first; without one
// it is only read (the operator's own store).
Expected<depot::Latest> ReadPointer(const Path& store,
                                    const std::optional<std::string>& pub = std::nullopt,
                                    std::string_view label = {});

struct StoredObject {
  std::string id;   // the file name: a chunk's hash for every well-formed object
  std::string rel;  // "chunks/<2 hex>/<id>"
  std::int64_t size = 0;
  std::int64_t mtimeNs = 0;
};

// Every regular file below the chunk folder, two levels down, in byte order of their paths.
Error ForEachObject(const Path& store, const std::function<Error(const StoredObject&)>& fn);

}  // namespace norva::tools
