// The computer's trusted root certificates, for TLS clients whose library does not find them
// by itself.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"

namespace norva::platform {

// DER-encoded certificates. Windows: every certificate of the system's ROOT store as the
// user sees it (the computer's roots included). Linux: none, since the TLS library's default
// paths already are the system's roots.
Expected<std::vector<std::string>> SystemRootCertificates();

}  // namespace norva::platform
