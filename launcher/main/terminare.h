// The ordinary end of the process, shared by the run sequence, the update flow's restart
// and the web window.
#pragma once

#include <atomic>
#include <chrono>

namespace norva::launcher {

// How long reports still queued at the end get to go out.
inline std::atomic<std::chrono::milliseconds> ragazRapoarte{std::chrono::seconds(2)};

// Queued reports get ragazRapoarte to go out, then the process exits with status 0.
[[noreturn]] void terminaProcesul();

}  // namespace norva::launcher
