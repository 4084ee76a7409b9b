// The TLS player dialer: game connections go to the host named by the game TLS identity,
// over TLS, on the game server's public port for the player port the client asked for.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "game-transport/conn.h"
#include "game-transport/routes.h"

namespace norva::gametransport {

// A dial function for addresses whose port is the `Local` of one of `routes`: it connects to
// identity:Public of the first such route (the host part of the address is not used) and
// completes a handshake with TLS 1.3 at least, server name `identity`, the server's
// certificate checked for that name against `roots_pem` (PEM certificates; the system's
// trusted roots when absent), and no client certificate.
// Fails with "missing game TLS identity" when `identity` is empty and with "no player TLS
// route for port PORT" when no route matches.
suna DialPlayer(std::string identity, std::optional<std::string> roots_pem,
                std::span<const Route> routes = Routes);

}  // namespace norva::gametransport
