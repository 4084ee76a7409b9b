#include "platform/webview_runtime.h"

#include "platform/web_shell.h"

namespace norva::platform {

// The runtime on Linux is the web engine the web window uses.
bool WebViewRuntimeInstalled() {
  return WebViewAvailable();
}

bool WebViewRuntimeProvisioned() {
  return false;
}

}  // namespace norva::platform
