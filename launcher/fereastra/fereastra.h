// The native fallback window: its state record, written by the facade's native entry
// points and painted by the window, and the window itself, which runs on the main thread.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "base/context.h"
#include "launcher/fereastra/stare.h"
#include "platform/native_window.h"

namespace norva::launcher {

std::function<void()> fClientNou();

// The window while it exists, else null; read by any task. Process-wide: the process has
// one native window, which the facade reaches from every task.
extern std::atomic<std::shared_ptr<platform::NativeWindow>> fHwnd;

struct optiuniFereastraNativa {
  // How long fereastraInchide keeps the last picture up before closing.
  std::chrono::milliseconds pauzaInchidere{std::chrono::milliseconds(700)};
  // The window repaints this often even when nothing changed.
  std::chrono::milliseconds perioadaRedesenare{std::chrono::milliseconds(500)};
  // How far apart two presses of the button must be for the second to count.
  std::chrono::milliseconds pauzaApasare{std::chrono::milliseconds(1500)};
};

// Creates the window and runs its message loop on the calling (main) thread; returns when
// the window is gone, or at once when it cannot be created. The window keeps a copy of `o`
// for its life.
void fereastraPorneste(const optiuniFereastraNativa& o = {});
// True while the window is up.
bool fereastraExista();
// Asks for a repaint when the window exists; never waits.
void fereastraRedeseneaza();
// Window caption and close, for the facade; no-ops without a window. The close waits the
// window's pauzaInchidere on the calling task, then hands the close to the window's thread.
void fereastraSeteazaTitlul(std::string_view text);
void fereastraInchideDupaPauza();

// The client width, or 460 without a window.
int fLatimeClient();

// What the window does after a pointer event.
struct efectMouse {
  bool redeseneaza = false;
  bool urmaresteIesirea = false;  // ask for a leave notice
  bool pornesteActiunea = false;  // start the armed action on a task of its own
};
// `armat`: an action is armed; `lat`: the client width.
efectMouse fMouseMiscat(stareMouse& m, bool armat, int x, int y, int lat);
efectMouse fMouseEliberat(stareMouse& m, bool armat, int x, int y, int lat, Clock::time_point acum,
                          const optiuniFereastraNativa& o = {});
efectMouse fMouseIesit(stareMouse& m);

// A press counts when more than o.pauzaApasare separates it from the last accepted one.
bool apasareNoua(Clock::time_point acum, Clock::time_point ultima,
                 const optiuniFereastraNativa& o = {});

}  // namespace norva::launcher
