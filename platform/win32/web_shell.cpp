// The web window on Windows: not built into this launcher yet, so the native window is
// always used there.
#include "platform/web_shell.h"

namespace norva::platform {

Expected<std::unique_ptr<WebShell>> CreateWebShell(const WebShell::Options&) {
  return std::unexpected(Error::New("this build has no web view on Windows"));
}

bool WebViewAvailable() {
  return false;
}

Screen PrimaryScreen() {
  return {};
}

}  // namespace norva::platform
