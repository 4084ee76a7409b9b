#include "game-transport/routes.h"

#include <string>

namespace norva::gametransport {

const Route* FindRoute(std::span<const Route> routes, std::string_view port) {
  for (const Route& route : routes) {
    if (std::to_string(route.Local) == port) return &route;
  }
  return nullptr;
}

}  // namespace norva::gametransport
