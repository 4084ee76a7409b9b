#include "launcher/webview2_runtime.h"

namespace norva::launcher {

// This launcher has no web view host, so there is no runtime to offer.
void asiguraWebView2() {}

}  // namespace norva::launcher
