// A build without the WebView2 SDK carries no loader: the runtime cannot be used from it.
#include "platform/win32/webview2_loader.h"

namespace norva::platform::win32 {

bool CarriesWebView2Loader() {
  return false;
}

Expected<const WebView2Loader*> CarriedWebView2Loader() {
  return std::unexpected(Error::New("this build carries no WebView2 loader"));
}

}  // namespace norva::platform::win32
