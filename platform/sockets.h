// Socket options whose right choice differs between systems.
#pragma once

#include <cstdint>

#include "base/error.h"

namespace norva::platform {

// Prepares a TCP socket that is about to listen, before it is bound: while it listens, the
// port is its alone (binding another socket to it fails), yet connections that an earlier
// listener on the port left behind, such as those of a launcher that just restarted, do not
// keep it from binding.
// Linux: SO_REUSEADDR. Windows: SO_EXCLUSIVEADDRUSE, since SO_REUSEADDR there would let a
// second socket take over a port in use.
Error PrepareListener(std::intptr_t socket);

}  // namespace norva::platform
