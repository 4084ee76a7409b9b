// Loopback servers and clients for tests: a game server stand-in with a few behaviours,
// plain or TLS, and a blocking client whose every wait has a limit.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include "base/error.h"
#include "game-transport/conn.h"
#include "game-transport/testing/test_authority.h"

namespace norva::gametransport::testing {

using std::chrono_literals::operator""ms;
using std::chrono_literals::operator""s;

// Runs the coroutine that `make` returns on an io_context of its own until it finished, and
// gives its result. `make` stays alive meanwhile, so a lambda may capture by reference.
template <typename Make>
auto RunCoroutine(Make make) {
  using T = typename decltype(make())::value_type;
  asio::io_context io;
  std::optional<T> result;
  asio::co_spawn(io, make(), [&](std::exception_ptr e, T value) {
    if (e) std::rethrow_exception(e);
    result.emplace(std::move(value));
  });
  io.run();
  return std::move(*result);
}

// Dials `address` through `dial` within `timeout` and echoes "ping" through the connection;
// the echo, or why there was none.
Expected<std::string> DialAndPing(const suna& dial, std::string address,
                                  Clock::duration timeout = 5s);

// A port on 127.0.0.1 that was free a moment ago.
int FreePort();
// True when nothing listens on 127.0.0.1:`port` (for tests that need a fixed port).
bool PortFree(int port);

enum class Behaviour {
  kEcho,      // sends back what it reads; ends when the peer does
  kSilent,    // never reads or writes, never closes (TLS: not even the handshake)
  kFirehose,  // writes without pause until the peer is gone
};

struct ServerOptions {
  Behaviour behaviour = Behaviour::kEcho;
  std::optional<ServerCertificate> tls;  // TLS with this certificate; plain TCP when absent
  bool tls12Only = false;                // refuse TLS 1.3
};
inline ServerOptions Plain(Behaviour behaviour) {
  return {behaviour, std::nullopt, false};
}
inline ServerOptions Tls(ServerCertificate cert, bool tls12Only = false) {
  return {Behaviour::kEcho, std::move(cert), tls12Only};
}

// Listens on `host` (an address literal) at `port`, by default at a port the system chose,
// on a thread of its own, until destroyed.
class TestServer {
 public:
  explicit TestServer(ServerOptions options = {}, const std::string& host = "127.0.0.1",
                      int port = 0);
  ~TestServer();

  int port() const;
  // Waits until `n` connections have ended since the start; false when `limit` passed first.
  bool WaitEnded(int n, std::chrono::milliseconds limit = 5s);
  int accepted() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// A listener whose queue of pending connections is full: a connection attempt to it gets no
// answer at all, as from a server that does not answer.
class StalledListener {
 public:
  StalledListener();
  ~StalledListener();
  int port() const { return port_; }

 private:
  struct Sockets;
  std::unique_ptr<Sockets> sockets_;
  int port_ = 0;
};

// A blocking TCP client on 127.0.0.1; every operation gives up after its limit.
class TestClient {
 public:
  explicit TestClient(int port);
  ~TestClient();

  bool connected() const { return connected_; }
  bool Send(std::string_view bytes, std::chrono::milliseconds limit = 5s);
  // Exactly `n` bytes; nullopt when the stream ended first or the limit passed.
  std::optional<std::string> Read(std::size_t n, std::chrono::milliseconds limit = 5s);
  // Sends `bytes` while reading `n` bytes, so that an echo of a large message cannot stall.
  std::optional<std::string> Exchange(std::string_view bytes, std::size_t n,
                                      std::chrono::milliseconds limit = 10s);
  // Reads until the peer ends the stream, discarding data. True when it ended (closed or
  // reset) within the limit.
  bool WaitClosed(std::chrono::milliseconds limit = 5s);
  // Ends the sending direction only.
  void ShutdownSend();

 private:
  struct Io;
  std::unique_ptr<Io> io_;
  bool connected_ = false;
};

}  // namespace norva::gametransport::testing
