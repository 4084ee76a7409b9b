#include "platform/trusted_roots.h"

namespace norva::platform {

Expected<std::vector<std::string>> SystemRootCertificates() {
  return std::vector<std::string>{};
}

}  // namespace norva::platform
