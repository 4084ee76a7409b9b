// Transport checks of the game client: in a build with a game TLS identity, the client
// must be one that speaks through the authenticated tunnel.
#pragma once

#include <string_view>

#include "base/error.h"
#include "base/files.h"
#include "platform/system.h"

namespace norva::launcher {

// Nothing when the build's game TLS identity `gameTLSName` is empty. Otherwise the
// executable at `path`, read in `format` (by default that of this system's programs: ELF on
// Linux, PE on Windows), must hold a section named exactly ".nvtls" (the first such) whose
// content begins with "NORVA_TLS_TUNNEL_V1" and a zero byte. A file that cannot be read in
// that format gives "nu pot citi PATH ca imagine ELF|PE: reason"; a missing or wrong marker
// gives "this launcher requires a client supporting the authenticated game tunnel; repair
// the installation".
Error checkGameTransport(const Path& path, std::string_view gameTLSName,
                         platform::ExecutableFormat format = platform::NativeExecutableFormat());

}  // namespace norva::launcher
