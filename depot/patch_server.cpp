#include "depot/patch_server.h"

namespace norva::depot {

std::string JoinURL(std::string_view base, std::string_view rel) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  std::string url(base);
  url += '/';
  url += rel;
  return url;
}

}  // namespace norva::depot
