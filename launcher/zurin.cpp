#include "launcher/zurin.h"

#include "launcher/main/settings.h"

namespace norva::launcher {

bool zurinLocalTestActiv() {
  return setari().zurinLocalTest == "1";
}

}  // namespace norva::launcher
