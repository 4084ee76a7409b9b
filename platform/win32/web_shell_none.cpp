// The web window in a Windows build made without the WebView2 SDK: there is none, so the
// native window is always used.
#include "platform/web_shell.h"

namespace norva::platform {

Expected<std::unique_ptr<WebShell>> CreateWebShell(const WebShell::Options&) {
  return std::unexpected(Error::New("this build has no web view"));
}

bool WebViewAvailable() {
  return false;
}

Screen PrimaryScreen() {
  return {};
}

}  // namespace norva::platform
