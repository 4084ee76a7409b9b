#include "depot/apply/holds.h"

#include <algorithm>
#include <unordered_map>

namespace norva::depot {

replaceHolds::replaceHolds(const std::vector<const File*>& files, const std::vector<Path>& targets,
                           const chunkIndex& index)
    : readsFrom_(files.size()), readers_(files.size(), 0), waiting_(files.size()) {
  std::unordered_map<Path::string_type, std::size_t> byTarget;
  for (std::size_t k = 0; k < targets.size(); ++k) byTarget.emplace(targets[k].native(), k);
  for (std::size_t g = 0; g < files.size(); ++g) {
    std::vector<std::size_t>& reads = readsFrom_[g];
    for (const Chunk& c : files[g]->Chunks) {
      const auto src = index.find(c.ID);
      if (src == index.end()) continue;
      const auto owner = byTarget.find(src->second.path.native());
      if (owner == byTarget.end() || owner->second == g) continue;
      if (std::find(reads.begin(), reads.end(), owner->second) == reads.end())
        reads.push_back(owner->second);
    }
    for (std::size_t k : reads) ++readers_[k];
  }
}

void replaceHolds::ready(std::size_t k, std::function<void()> replace) {
  {
    std::lock_guard lock(mu_);
    if (readers_[k] > 0) {
      waiting_[k] = std::move(replace);
      return;
    }
  }
  replace();
}

void replaceHolds::doneReading(std::size_t g) {
  std::vector<std::function<void()>> now;
  {
    std::lock_guard lock(mu_);
    for (std::size_t k : readsFrom_[g]) {
      if (--readers_[k] == 0 && waiting_[k]) now.push_back(std::exchange(waiting_[k], nullptr));
    }
    readsFrom_[g].clear();  // a second call changes nothing
  }
  for (auto& replace : now) replace();
}

}  // namespace norva::depot
