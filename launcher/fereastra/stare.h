// The native window's state: the record written by the facade's native entry points and
// the pointer's state, both read by the drawing. The window itself is in fereastra.h.
#pragma once

#include <functional>
#include <mutex>
#include <string>

#include "base/context.h"

namespace norva::launcher {

struct stareFereastra {
  std::mutex mu;  // guards the fields below and fLaClientNou
  std::string titlu;
  std::string detaliu;
  int vpn = 0;      // 0 unknown, 1 looking for the server, 2 up, 3 down
  int procent = 0;  // negative hides the bar, file and speed texts
  std::string fisier;
  std::string viteza;
  bool gata = false;  // the game is starting: show the bottom panel
};
// Process-wide: the one window's record, written by the facade from every task.
extern stareFereastra fStare;
// The action behind the "Open another client" button; guarded by fStare.mu. Process-wide,
// beside the record it is guarded with.
extern std::function<void()> fLaClientNou;

// The pointer over the window.
struct stareMouse {
  bool fButonSub = false;              // the pointer is over the button
  bool fUrmarescIesirea = false;       // a leave notice has been asked for
  Clock::time_point fUltimaApasare{};  // the last accepted press
};
// Process-wide beside fStare, for the one window; on the window's thread only.
extern stareMouse fMouse;

}  // namespace norva::launcher
