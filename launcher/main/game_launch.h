// Game launching: starting the game client beside the launcher, vetting it, retrying with
// administrator rights when the system asks for them, and waiting until no client is open.
#pragma once

#include <chrono>
#include <functional>

#include "base/context.h"
#include "base/error.h"
#include "base/files.h"
#include "launcher/main/settings.h"

namespace norva::launcher {

// Durations of the game launch.
struct optiuniJoc {
  std::chrono::milliseconds verificaClienti{std::chrono::seconds(3)};  // look again for clients
  std::chrono::milliseconds intrebareDinNou{std::chrono::seconds(1)};  // ask again about one
  std::chrono::milliseconds panaLaRulare{std::chrono::seconds(2)};     // then the state "running"
};

// Every function below reads the build settings `s`: the client names, the network mode and
// the game TLS identity.

// Starts the game and returns when no client is open any more, with pornesteJocul's result.
// Meanwhile the state is "launching" and, after panaLaRulare, "running" once the client has
// started (never after a failed start, nor once this returned); the ready marker tells a
// second launcher that these ports carry a game; the window offers one more client.
Error joaca(const Path& langa, const setariCompilare& s, const optiuniJoc& o = {});

// Starts the client of `langa` and waits for it, then for every other open client, and
// returns the client's own result: "nu gasesc Norva-Main.exe langa lansator" when it is
// missing, porneste's error, or the error of its exit with a status other than 0.
// `laPornire` as for porneste.
Error pornesteJocul(const Path& langa, const setariCompilare& s, const optiuniJoc& o = {},
                    const std::function<void()>& laPornire = {});

// A second launcher's way: starts one more client of `langa` and returns at once.
Error pornesteInPlus(const Path& langa, const setariCompilare& s);

// Starts the client at `cale` with `langa` as working folder, no arguments and this
// launcher's standard output and error, after the transport check and the network mode
// file; in a TLS build its environment ends with NORVA_TLS_TUNNEL_V1=1. With `asteapta` it
// waits for the client's exit. A start that the system refused for want of administrator
// rights is retried elevated, in builds without a game TLS identity only. `laPornire`, when
// set, is called on this task once the client runs (an elevated one: once its start
// returned).
Error porneste(const Path& cale, const Path& langa, bool asteapta, const setariCompilare& s,
               const std::function<void()>& laPornire = {});

// True when a process named like one of s.clienti runs (letter case ignored) that is this
// user's, or was started from `langa`, or whose owner or image path cannot be read; false
// also when the process list cannot be read.
bool keldoDeschis(const Path& langa, const setariCompilare& s);

// Asks the player to close the open client of `langa` (as keldoDeschis counts it) until none
// is open (true) or the player declines (false).
bool asteaptaSaInchida(const Path& langa, const setariCompilare& s, const optiuniJoc& o = {});

// Waits while `conditie()` holds, looking again every `pauza`.
void asteaptaCatTimp(const std::function<bool()>& conditie, Clock::duration pauza);

}  // namespace norva::launcher
