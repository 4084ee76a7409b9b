// The ordinary end of the process, shared by the run sequence, the update flow's restart
// and the web window.
#pragma once

namespace norva::launcher {

// Exits with status 0 at once. Reports still queued are lost: the process and its ports must
// not outlive the window, and the crash report of a failed run was awaited before this.
[[noreturn]] void terminaProcesul();

}  // namespace norva::launcher
