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

// The window while it exists, else null; read by any task.
extern std::atomic<std::shared_ptr<platform::NativeWindow>> fHwnd;

// How long fereastraInchide keeps the last picture up before closing.
inline std::atomic<std::chrono::milliseconds> pauzaInchidere{std::chrono::milliseconds(700)};
// The window repaints this often even when nothing changed.
inline std::atomic<std::chrono::milliseconds> perioadaRedesenare{std::chrono::milliseconds(500)};

// Creates the window and runs its message loop on the calling (main) thread; returns when
// the window is gone, or at once when it cannot be created.
void fereastraPorneste();
// True while the window is up.
bool fereastraExista();
// Asks for a repaint when the window exists; never waits.
void fereastraRedeseneaza();
// Window caption and close, for the facade; no-ops without a window. The close waits
// pauzaInchidere on the calling task, then hands the close to the window's thread.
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
efectMouse fMouseEliberat(stareMouse& m, bool armat, int x, int y, int lat, Clock::time_point acum);
efectMouse fMouseIesit(stareMouse& m);

// How far apart two presses must be for the second to count.
inline std::atomic<std::chrono::milliseconds> pauzaApasare{std::chrono::milliseconds(1500)};
// A press counts when more than pauzaApasare separates it from the last accepted one.
bool apasareNoua(Clock::time_point acum, Clock::time_point ultima);

}  // namespace norva::launcher
