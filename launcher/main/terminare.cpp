#include "launcher/main/terminare.h"

#include <cstdio>
#include <cstdlib>

namespace norva::launcher {

void terminaProcesul() {
  std::fflush(stdout);
  std::fflush(stderr);
  // Other tasks (forwarding, the status poll) are still running: no static destructors.
  std::_Exit(0);
}

}  // namespace norva::launcher
