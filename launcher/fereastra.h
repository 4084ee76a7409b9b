// The native fallback window: its state record, written by the facade's native entry
// points and painted by the window.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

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
extern stareFereastra fStare;
// The action behind the "Open another client" button; guarded by fStare.mu.
extern std::function<void()> fLaClientNou;

std::function<void()> fClientNou();

// Creates the window and runs its message loop on the calling (main) thread; returns when
// the window is gone, or at once when it cannot be created.
void fereastraPorneste();
// True while the window is up.
bool fereastraExista();
// Asks for a repaint when the window exists.
void fereastraRedeseneaza();
// Window caption and close, for the facade; no-ops without a window.
void fereastraSeteazaTitlul(std::string_view text);
void fereastraInchideDupaPauza();

}  // namespace norva::launcher
