// Local forwarding ports: the loopback listeners that the game client connects to, and the
// carrying of each of its connections to the game server.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include "base/error.h"
#include "game-transport/conn.h"
#include "launcher/main/settings.h"

namespace norva::launcher {

using gametransport::suna;

// Durations of the forwarding.
struct optiuniRetea {
  // Bounds dialling the game server, TLS handshake included; never the connection's life.
  std::chrono::milliseconds apel{std::chrono::seconds(20)};
  // Before accepting again once the process ran out of descriptors or buffers.
  std::chrono::milliseconds pauzaAcceptare{std::chrono::milliseconds(100)};
  // How long a port closed for a restart is tried again when it is opened again: the
  // system may release a closed listener's port a moment after the close returned.
  std::chrono::milliseconds reluareAscultare{std::chrono::seconds(2)};
};

// The loopback port of a player port: the port itself, or the port + 2000 in TLS builds
// (s.gameTLSName set).
int gameLoopbackPort(int port, const setariCompilare& s);

// This build's dial function: the TLS player dialer for s.gameTLSName with the system's
// roots when that is set, plain TCP otherwise.
suna gameDialer(const setariCompilare& s);

// Listens on 127.0.0.1:gameLoopbackPort(port, s) and serves the listener on a task of its
// own: each accepted connection is joined (`leaga`, with `o`) with one that `dial` opens to
// gazda:port. The listener stays open until the process ends and is served until it is
// closed: an accept that failed for one connection is followed by the next at once, one
// that found the process out of descriptors or buffers by another after o.pauzaAcceptare.
// Fails with "nu pot asculta pe 127.0.0.1:PORT: reason".
Error deschidePort(suna dial, std::string_view gazda, int port, const setariCompilare& s,
                   const optiuniRetea& o = {});

// Joins a connection accepted from the game with a new one that `dial` opens to `tinta`
// ("host:port"), passing bytes unchanged both ways, and returns when the pair has ended.
// The dial gets o.apel; a failed dial closes the game's connection. The first
// direction to end closes both connections. A `tinta` that is the game connection's own
// listening address (127.0.0.1, localhost, 0.0.0.0 on the same port) would come back to the
// listener and open connection after connection without end: the game's connection is
// closed at once instead.
asio::awaitable<void> leaga(suna dial, asio::ip::tcp::socket dinspreJoc, std::string tinta,
                            optiuniRetea o = {});

// For a restart into a new launcher: closes every listener that deschidePort opened, so
// that the new launcher can listen on the ports; connections being carried go on. Not to be
// called from the forwarding's own tasks.
void inchidePorturile();
// When the new launcher did not start: listens again on the ports that inchidePorturile
// closed, in their order, with their dial functions, targets and options; a port that cannot
// be listened on yet is tried again for its reluareAscultare. The first failure is returned
// ("nu pot asculta pe ...").
Error redeschidePorturile();

}  // namespace norva::launcher
