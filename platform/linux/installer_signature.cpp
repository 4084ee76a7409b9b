#include "platform/installer_signature.h"

namespace norva::platform {

// Linux has no trust verification of Windows programs, so nothing downloaded is run here.
Error CheckInstallerSignature(const HeldFile&) {
  return Error::New("the installer's signature check failed (not possible on Linux)");
}

}  // namespace norva::platform
