#include "tools/store_lock.h"

namespace norva::tools {

Expected<FileLock> LockStore(const Path& store) {
  NORVA_CHECK(MakeDirs(store));
  auto lock = FileLock::TryLock(store / PathFromUtf8(kStoreLockName));
  if (!lock && Is(lock.error(), ErrLocked)) {
    return std::unexpected(Wrapf(lock.error(), "another publish or prune is using the store"));
  }
  return lock;
}

}  // namespace norva::tools
