// Local forwarding ports: the loopback listeners that the game client connects to, and the
// carrying of each of its connections to the game server.
#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include "base/error.h"
#include "game-transport/conn.h"

namespace norva::launcher {

using gametransport::suna;

// Durations of the forwarding, read at each use; tests shorten them.
struct TimpiRetea {
  // Bounds dialling the game server, TLS handshake included; never the connection's life.
  std::atomic<std::chrono::milliseconds> apel{std::chrono::seconds(20)};
  // Before accepting again once the process ran out of descriptors or buffers.
  std::atomic<std::chrono::milliseconds> pauzaAcceptare{std::chrono::milliseconds(100)};
};
TimpiRetea& timpiRetea();

// The loopback port of a player port: the port itself, or the port + 2000 in TLS builds.
int gameLoopbackPort(int port);

// This build's dial function: the TLS player dialer for `gameTLSName` with the system's
// roots when that is set, plain TCP otherwise.
suna gameDialer();

// Listens on 127.0.0.1:gameLoopbackPort(port) and serves the listener on a task of its own:
// each accepted connection is joined (`leaga`) with one that `dial` opens to gazda:port.
// The listener stays open until the process ends and is served until it is closed: an
// accept that failed for one connection is followed by the next at once, one that found the
// process out of descriptors or buffers by another after timpiRetea().pauzaAcceptare.
// Fails with "nu pot asculta pe 127.0.0.1:PORT: reason".
Error deschidePort(suna dial, std::string_view gazda, int port);

// Joins a connection accepted from the game with a new one that `dial` opens to `tinta`
// ("host:port"), passing bytes unchanged both ways, and returns when the pair has ended.
// The dial gets timpiRetea().apel; a failed dial closes the game's connection. The first
// direction to end closes both connections. A `tinta` that is the game connection's own
// listening address (127.0.0.1, localhost, 0.0.0.0 on the same port) would come back to the
// listener and open connection after connection without end: the game's connection is
// closed at once instead.
asio::awaitable<void> leaga(suna dial, asio::ip::tcp::socket dinspreJoc, std::string tinta);

// For a restart into a new launcher: closes every listener that deschidePort opened, so
// that the new launcher can listen on the ports; connections being carried go on. Not to be
// called from the forwarding's own tasks.
void inchidePorturile();
// When the new launcher did not start: listens again on the ports that inchidePorturile
// closed, in their order, with their dial functions and targets. The first failure is
// returned ("nu pot asculta pe ...").
Error redeschidePorturile();

}  // namespace norva::launcher
