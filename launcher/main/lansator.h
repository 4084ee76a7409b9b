// The launcher's spine: the entry point, the work function that records, reports and shows
// a failed run, and the run sequence that strings every part of the launcher together.
// The process's ordinary end is in terminare.h.
#pragma once

#include "base/error.h"
#include "launcher/main/optiuni_lansator.h"

namespace norva::launcher {

// The entry: builds the launcher's options from the build settings, puts the window on the
// calling (main) thread and the work on a worker task. Returns the process's exit status,
// always 0.
int intrare();

// Shows the error of a failed run: the web notice, or the native window's headline (held
// for o.pauzaEroare while the window is up).
void arataEsecul(const Error& err, const optiuniLansator& o = {});

// Everything the launcher does, in order, with the options `o`; returns when it has nothing
// more to do.
Error ruleaza(const optiuniLansator& o);

}  // namespace norva::launcher
