// The launcher's spine: the entry point, the work function that records, reports and shows
// a failed run, and the run sequence that strings every part of the launcher together.
// The process's ordinary end is in terminare.h.
#pragma once

#include <atomic>
#include <chrono>

#include "base/error.h"

namespace norva::launcher {

// How long the native window shows the error of a failed run.
inline std::atomic<std::chrono::milliseconds> pauzaEroare{std::chrono::seconds(15)};

// The entry: puts the window on the calling (main) thread and the work on a worker task.
// Returns the process's exit status, always 0.
int intrare();

// Shows the error of a failed run: the web notice, or the native window's headline (held
// for pauzaEroare while the window is up).
void arataEsecul(const Error& err);

// Everything the launcher does, in order; returns when it has nothing more to do.
Error ruleaza();

}  // namespace norva::launcher
