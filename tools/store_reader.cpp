#include "tools/store_reader.h"

#include <algorithm>

#include "depot/manifest_json.h"
#include "depot/patch_server.h"
#include "depot/pointer.h"

namespace norva::tools {

Expected<std::vector<StoredRelease>> ListReleases(const Path& store) {
  const Path folder = store / PathFromUtf8(kManifestsFolder);
  std::vector<StoredRelease> out;
  auto names = ListDir(folder);
  if (!names) {
    if (Is(names.error(), ErrNotExist)) return out;
    return std::unexpected(names.error());
  }
  for (const std::string& name : *names) {
    if (!name.ends_with(kManifestSuffix) || name.size() == kManifestSuffix.size()) continue;
    const FileInfo info = NORVA_TRY(Lstat(folder / PathFromUtf8(name)));
    if (info.kind != FileKind::kRegular) continue;
    out.push_back({name.substr(0, name.size() - kManifestSuffix.size()),
                   std::string(kManifestsFolder) + "/" + name, info.mtimeNs, info.size});
  }
  std::sort(out.begin(), out.end(), [](const StoredRelease& a, const StoredRelease& b) {
    if (a.publishedNs != b.publishedNs) return a.publishedNs < b.publishedNs;
    return a.version < b.version;
  });
  return out;
}

Expected<depot::Manifest> ReadManifest(const Path& store, std::string_view rel,
                                       const depot::Latest* pointer) {
  const std::string raw = NORVA_TRY(ReadFile(store / PathFromUtf8(rel)));
  auto man = depot::DecodeManifest(raw, pointer);
  if (!man) return std::unexpected(Wrapf(man.error(), "{}", rel));
  return man;
}

Expected<depot::Manifest> ReadRelease(const Path& store, std::string_view version) {
  const std::string rel =
      std::string(kManifestsFolder) + "/" + std::string(version) + std::string(kManifestSuffix);
  if (Error err = depot::CheckRel(rel)) return std::unexpected(Wrapf(err, "release {}", version));
  return ReadManifest(store, rel);
}

Expected<depot::Latest> ReadPointer(const Path& store, const std::optional<std::string>& pub,
                                    std::string_view label) {
  const std::string raw = NORVA_TRY(ReadFile(store / PathFromUtf8(depot::kLatestPath)));
  if (pub) {
    auto latest = depot::VerifyLatest(raw, *pub, label.empty() ? depot::kSigningLabel : label);
    if (!latest) return std::unexpected(Wrapf(latest.error(), "{}", depot::kLatestPath));
    return latest;
  }
  depot::Envelope envelope;
  depot::Latest latest;
  if (Error err = depot::ReadEnvelopeJSON(raw, envelope)) {
    return std::unexpected(Wrapf(err, "{} unreadable", depot::kLatestPath));
  }
  if (Error err = depot::ReadLatestJSON(envelope.Signed, latest)) {
    return std::unexpected(Wrapf(err, "{} payload", depot::kLatestPath));
  }
  if (latest.Format != depot::kFormat) {
    return std::unexpected(Errorf("{}: depot format {}, this launcher reads {}", depot::kLatestPath,
                                  latest.Format, depot::kFormat));
  }
  if (Error err = depot::CheckRel(latest.Manifest)) {
    return std::unexpected(Wrapf(err, "{}: manifest path", depot::kLatestPath));
  }
  return latest;
}

Error ForEachObject(const Path& store, const std::function<Error(const StoredObject&)>& fn) {
  const Path chunks = store / PathFromUtf8(depot::kChunksFolder);
  auto prefixes = ListDir(chunks);
  if (!prefixes) return Is(prefixes.error(), ErrNotExist) ? Error() : prefixes.error();
  for (const std::string& prefix : *prefixes) {
    const Path folder = chunks / PathFromUtf8(prefix);
    if (NORVA_TRY(Lstat(folder)).kind != FileKind::kDirectory) continue;
    for (const std::string& name : NORVA_TRY(ListDir(folder))) {
      const FileInfo info = NORVA_TRY(Lstat(folder / PathFromUtf8(name)));
      if (info.kind != FileKind::kRegular) continue;
      NORVA_CHECK(fn({name, std::string(depot::kChunksFolder) + "/" + prefix + "/" + name,
                      info.size, info.mtimeNs}));
    }
  }
  return {};
}

}  // namespace norva::tools
