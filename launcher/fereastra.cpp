#include "launcher/fereastra.h"

namespace norva::launcher {

stareFereastra fStare;
std::function<void()> fLaClientNou;

std::function<void()> fClientNou() {
  std::lock_guard lock(fStare.mu);
  return fLaClientNou;
}

bool fereastraExista() { return false; }
void fereastraPorneste() {}
void fereastraRedeseneaza() {}
void fereastraSeteazaTitlul(std::string_view) {}
void fereastraInchideDupaPauza() {}

}  // namespace norva::launcher
