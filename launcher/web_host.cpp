#include "launcher/web_host.h"

namespace norva::launcher {

// No web view host is built into this launcher yet: the native window shows the run.
bool webPorneste(const std::function<void()>&) { return false; }

}  // namespace norva::launcher
