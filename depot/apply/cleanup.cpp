// Cleanup: files of the previous release, or listed as deleted, that left the release.
#include <unordered_set>

#include "base/strings.h"
#include "depot/apply/updater.h"

namespace norva::depot {

int updater::deleteObsolete() {
  std::unordered_set<std::string> kept;
  for (const File& f : man.Files) kept.insert(ToLower(f.Path));
  std::vector<std::string_view> candidates;
  if (prev && prev != &man) {  // the same release has nothing that left it
    for (const File& f : prev->Files) candidates.push_back(f.Path);
  }
  candidates.insert(candidates.end(), man.Deleted.begin(), man.Deleted.end());

  int deleted = 0;
  for (const std::string_view rel : candidates) {
    if (kept.contains(ToLower(rel)) || CheckRel(rel) || !opt.CanDelete(rel)) continue;
    const Path p = abs(rel);
    // Only regular files: never a folder, a link or a special file.
    auto info = Lstat(p);
    if (!info || info->kind != FileKind::kRegular || RemoveFile(p)) continue;
    std::lock_guard lock(stMu);
    st.Files.erase(std::string(rel));
    ++deleted;
  }
  return deleted;
}

}  // namespace norva::depot
