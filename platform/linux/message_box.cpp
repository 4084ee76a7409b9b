#include "platform/message_box.h"

#include <cstdio>
#include <string>

namespace norva::platform {

bool MessageBox(std::string_view text, std::string_view title, Buttons, Icon) {
  // Without a display nothing can be asked: the notice goes to standard error and the
  // answer is no.
  std::fprintf(stderr, "%s: %s\n", std::string(title).c_str(), std::string(text).c_str());
  return false;
}

}  // namespace norva::platform
