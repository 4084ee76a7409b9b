// Which files of a run must keep their old version in place a while: an outdated file
// that another file of the run copies chunks from is replaced only once every such reader
// has stopped reading. Until then the reader would find new bytes where its chunks were
// (and on Windows a file that a reader holds open cannot be replaced at all).
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

#include "base/files.h"
#include "depot/apply/updater.h"

namespace norva::depot {

class replaceHolds {
 public:
  // `targets[k]` is where file `k` of `files` is written; a file reads from another when
  // the index names that file's target as a source of one of its chunks.
  replaceHolds(const std::vector<const File*>& files, const std::vector<Path>& targets,
               const chunkIndex& index);

  // File `k` is assembled and checked: `replace` runs now when no other file still reads
  // its old version, else on the task of the last reader to finish.
  void ready(std::size_t k, std::function<void()> replace);
  // File `k` has stopped reading its sources (assembled, failed or dropped, with every
  // source closed); runs the replacements that were waiting only for it.
  void doneReading(std::size_t k);

 private:
  std::mutex mu_;
  std::vector<std::vector<std::size_t>> readsFrom_;  // per file: the files it reads from
  std::vector<int> readers_;                         // per file: readers not yet done
  std::vector<std::function<void()>> waiting_;       // per file: its held replacement
};

}  // namespace norva::depot
