// Whether a downloaded installer may be run: only one that Microsoft signed.
#pragma once

#include "base/error.h"
#include "platform/held_file.h"

namespace norva::platform {

// Empty when `file`, read through its handle, carries a valid code signature by the
// system's own trust verification (the whole chain, revocation checked as the system does
// it, no user interface) whose signing certificate belongs to the organisation "Microsoft
// Corporation" and whose chain ends in a Microsoft root. Otherwise an error whose text
// begins "the installer's signature check failed". Linux has no such verification: always
// that error. Keep holding the file until the program started from it runs, so that no one
// can swap it in between.
Error CheckInstallerSignature(const HeldFile& file);

}  // namespace norva::platform
