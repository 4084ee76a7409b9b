// The launcher's spine: the entry point, the work function that records, reports and shows
// a failed run, and the run sequence that strings every part of the launcher together.
#pragma once

#include <atomic>
#include <chrono>

#include "base/error.h"

namespace norva::launcher {

// How long the native window shows the error of a failed run.
inline std::atomic<std::chrono::milliseconds> pauzaEroare{std::chrono::seconds(15)};
// How long reports still queued at the end get to go out.
inline std::atomic<std::chrono::milliseconds> ragazRapoarte{std::chrono::seconds(2)};

// The entry: puts the window on the calling (main) thread and the work on a worker task.
// Returns the process's exit status, always 0.
int intrare();

// Everything the launcher does, in order; returns when it has nothing more to do.
Error ruleaza();

// The ordinary end of the process: queued reports get a short time to go out, then the
// process exits with status 0.
[[noreturn]] void terminaProcesul();

}  // namespace norva::launcher
