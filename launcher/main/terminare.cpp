#include "launcher/main/terminare.h"

#include <cstdio>
#include <cstdlib>

#include "launcher/actualizare_depot/raportor.h"

namespace norva::launcher {

void terminaProcesul(const optiuniTerminare& o) {
  golesteRapoartele(o.ragazRapoarte);
  std::fflush(stdout);
  std::fflush(stderr);
  // Other tasks (forwarding, the status poll) are still running: no static destructors.
  std::_Exit(0);
}

}  // namespace norva::launcher
