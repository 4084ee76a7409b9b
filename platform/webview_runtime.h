// Whether the web view runtime is installed: the one the web window shows its page in and
// the game's in-game shop needs.
#pragma once

namespace norva::platform {

// True when the installed runtime's version can be read. Windows: through the runtime's
// loader that the program carries (false when that cannot be loaded); a build without one
// reads the version the runtime's updater registered for the computer or for this user.
// Linux: the web window's view can be made here (WebViewAvailable). From any thread.
bool WebViewRuntimeInstalled();

// True where the launcher offers to install a missing runtime: Windows, where the runtime is
// a system component of its own that the game's shop needs. Linux: false; the web engine
// comes with the system's packages, and nothing is asked, downloaded or written for it.
bool WebViewRuntimeProvisioned();

}  // namespace norva::platform
