// Whether a downloaded installer may be run: only one that Microsoft signed.
#pragma once

#include "base/error.h"
#include "base/files.h"

namespace norva::platform {

// Empty when `file` carries a valid code signature by the system's own trust verification
// (the whole chain, revocation checked as the system does it, no user interface) whose
// signing certificate belongs to the organisation "Microsoft Corporation" and whose chain
// ends in a Microsoft root. Otherwise an error whose text begins "the installer's signature
// check failed". Linux has no such verification: always that error.
Error CheckInstallerSignature(const Path& file);

}  // namespace norva::platform
