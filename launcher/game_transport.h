// Transport checks of the game client: in a build with a game TLS identity, the client
// must be one that speaks through the authenticated tunnel.
#pragma once

#include "base/error.h"
#include "base/files.h"

namespace norva::launcher {

// Nothing without a game TLS identity. Otherwise the executable at `path`, read as a PE
// image, must hold a section named exactly ".nvtls" (the first such) whose content begins
// with "NORVA_TLS_TUNNEL_V1" and a zero byte. A file that cannot be read as a PE image gives
// that error; a missing or wrong marker gives "this launcher requires a client supporting
// the authenticated game tunnel; repair the installation".
Error checkGameTransport(const Path& path);

}  // namespace norva::launcher
