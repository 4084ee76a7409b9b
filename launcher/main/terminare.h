// The ordinary end of the process, shared by the run sequence, the update flow's restart
// and the web window.
#pragma once

#include <chrono>

namespace norva::launcher {

struct optiuniTerminare {
  std::chrono::milliseconds ragazRapoarte{std::chrono::seconds(2)};  // for reports still queued
};

// Queued reports get o.ragazRapoarte to go out, then the process exits with status 0.
[[noreturn]] void terminaProcesul(const optiuniTerminare& o = {});

}  // namespace norva::launcher
