#include "launcher/zurin.h"

namespace norva::launcher {

bool zurinLocalTestActiv(std::string_view zurinLocalTest) {
  return zurinLocalTest == "1";
}

}  // namespace norva::launcher
