// The web window: the embedded page in a web view, fed by the web UI host.
#pragma once

#include <functional>

namespace norva::launcher {

// Opens the web window and, once the page is on its way, calls `start` to start the logic;
// then runs the window's message loop on this thread and ends the process when the window
// is gone. Returns false at once when the web window cannot be used here.
bool webPorneste(const std::function<void()>& start);

}  // namespace norva::launcher
