// The player routes: for each player port, the game server's TLS port and backend.
#pragma once

#include <array>
#include <span>
#include <string_view>

namespace norva::gametransport {

struct Route {
  int Local;                 // the player port the game client uses
  int Public;                // the game server's TLS port for it
  std::string_view Backend;  // the server-side backend name; carried, not used here
};

inline constexpr std::array<Route, 4> Routes = {{
    {30001, 31001, "tls-auth:31001"},
    {30102, 31102, "tls-core1:31102"},
    {30104, 31104, "tls-core2:31104"},
    {30106, 31106, "tls-core3:31106"},
}};

// The first row whose `Local`, written in decimal, equals `port` exactly; null when none.
const Route* FindRoute(std::span<const Route> routes, std::string_view port);

}  // namespace norva::gametransport
