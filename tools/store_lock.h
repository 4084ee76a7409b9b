// The lock that publishing and pruning take on a store, so that a prune never removes an
// object that a publish running at the same moment is about to name.
#pragma once

#include <string_view>

#include "base/error.h"
#include "base/file_lock.h"
#include "base/files.h"

namespace norva::tools {

// Beside latest.json; a static server need not serve it.
inline constexpr std::string_view kStoreLockName = ".norva-store.lock";

// Creates the store folder when missing and locks it, without waiting: a store that
// another publish or prune holds fails with an error that wraps ErrLocked.
Expected<FileLock> LockStore(const Path& store);

}  // namespace norva::tools
