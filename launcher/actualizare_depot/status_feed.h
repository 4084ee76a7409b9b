// The server status feed: the patch server's status document, polled for the life of the
// process and handed to the presentation.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "base/context.h"
#include "launcher/actualizare_depot/starea.h"

namespace norva::launcher {

struct optiuniStare {
  // Whole-request time-out of one poll; a server slower than this counts as unreachable.
  std::chrono::milliseconds timpRaspunsStare{std::chrono::seconds(10)};
  // Pause between two polls.
  std::chrono::milliseconds pauzaStare{std::chrono::seconds(30)};
};

// Polls `baza`/status at once and then after every pause, forever: uiStatusServer with
// the document on a 200 answer whose body decodes, with null when no answer came back,
// and no call at all for another status or a body that does not decode. Blocks the
// calling task; the run sequence gives it a task of its own.
void citesteStarea(std::string baza, const optiuniStare& o = {});

// The same poll, handing each result to `arata`, until `ctx` ends.
void citesteStarea(const Ctx& ctx, std::string baza,
                   const std::function<void(const starea*)>& arata, const optiuniStare& o = {});

}  // namespace norva::launcher
