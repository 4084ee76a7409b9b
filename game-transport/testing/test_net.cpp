/*
 * Gives tests real TCP peers: servers that echo, stay mute or flood, a listener that leaves
 * connection attempts hanging, and a blocking client. A TestServer owns one State whose io_context
 * runs on a thread of its own. There Accept takes each connection and, unless the server is
 * silent, hands it to Serve, which makes the TLS handshake if one is configured and runs Behave
 * until the stream fails. The test's thread learns of this through the accepted counter and the
 * ended channel. TestClient has no thread: it starts asynchronous operations and drives them
 * inside the calling method through Io::RunFor, which puts the limit on them.
 */
#include "game-transport/testing/test_net.h"

#include <openssl/ssl.h>

#include <atomic>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/io_context.hpp>
#include <asio/read.hpp>
#include <asio/ssl.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "base/sync.h"

namespace norva::gametransport::testing {

namespace {

using asio::ip::tcp;
// Hands errors back as values, so a peer that disconnects ends a loop with a plain return instead
// of an exception.
constexpr auto kTuple = asio::experimental::as_tuple(asio::use_awaitable);
const tcp::endpoint kLoopback(asio::ip::address_v4::loopback(), 0);

}  // namespace

Expected<std::string> DialAndPing(const suna& dial, std::string address, Clock::duration timeout) {
  return RunCoroutine([&]() -> asio::awaitable<Expected<std::string>> {
    auto conn = co_await dial(WithTimeout(Background(), timeout), "tcp", address);
    if (!conn) co_return std::unexpected(conn.error());
    if (!co_await (*conn)->WriteAll(asio::buffer(std::string_view("ping")))) {
      co_return std::unexpected(Error::New("write failed"));
    }
    std::string got(4, '\0');
    // ReadSome may give fewer bytes than asked: after a read of 1 byte, n is 1 and the next read
    // asks for the remaining 3 at offset 1.
    for (std::size_t n = 0; n < got.size();) {
      const std::size_t m =
          co_await (*conn)->ReadSome(asio::buffer(got.data() + n, got.size() - n));
      if (m == 0) co_return std::unexpected(Error::New("ended early"));
      n += m;
    }
    co_return got;
  });
}

int FreePort() {
  asio::io_context io;
  // Port 0 in kLoopback lets the system choose; the acceptor closes on return, which frees the
  // port for the caller.
  tcp::acceptor acceptor(io, kLoopback);
  return acceptor.local_endpoint().port();
}

bool PortFree(int port) {
  asio::io_context io;
  tcp::acceptor acceptor(io);
  asio::error_code ec;
  const tcp::endpoint at(kLoopback.address(), static_cast<unsigned short>(port));
  // Opening and binding by hand leaves address reuse off, which the constructor used in FreePort
  // turns on by default. With it, some systems would let a second socket bind a port in use.
  acceptor.open(at.protocol(), ec);
  if (!ec) acceptor.bind(at, ec);
  return !ec;
}

struct TestServer::State {
  // Declared first, destroyed last: the connections below belong to it.
  asio::io_context io;
  tcp::acceptor acceptor{io};
  ServerOptions options;
  std::optional<asio::ssl::context> tls;
  // Keeps kSilent connections open: a destroyed socket would close, and the peer would see an end.
  std::vector<tcp::socket> held;
  // Atomic because the server's thread counts while the test's thread reads.
  std::atomic<int> accepted{0};
  Channel<int> ended{1 << 20};
  // Kept between calls of WaitEnded, so the count runs from the start: after WaitEnded(1),
  // WaitEnded(3) receives two more.
  int ended_seen = 0;
  std::thread thread;

  // A template so that a plain socket and a TLS stream share the same loops. The peer's end of
  // stream arrives as an error too, and returns.
  template <typename Stream>
  asio::awaitable<void> Behave(Stream& stream) {
    std::vector<char> buf(64 * 1024, 'x');
    if (options.behaviour == Behaviour::kFirehose) {
      for (;;) {
        auto [ec, n] = co_await asio::async_write(stream, asio::buffer(buf), kTuple);
        if (ec) co_return;
      }
    }
    for (;;) {
      auto [ec, n] = co_await stream.async_read_some(asio::buffer(buf), kTuple);
      if (ec) co_return;
      auto [wec, w] = co_await asio::async_write(stream, asio::buffer(buf.data(), n), kTuple);
      if (wec) co_return;
    }
  }

  asio::awaitable<void> Serve(tcp::socket socket) {
    if (tls) {
      asio::ssl::stream<tcp::socket> stream(std::move(socket), *tls);
      auto [ec] = co_await stream.async_handshake(asio::ssl::stream_base::server, kTuple);
      if (!ec) co_await Behave(stream);
    } else {
      co_await Behave(socket);
    }
    // Reached after a failed handshake too, so a refused TLS client counts as an ended connection.
    ended.Send(1);
  }

  asio::awaitable<void> Accept() {
    for (;;) {
      auto [ec, socket] = co_await acceptor.async_accept(kTuple);
      if (ec) co_return;
      ++accepted;
      // Decided before Serve, so no handshake is made; these connections raise accepted but never
      // reach ended.
      if (options.behaviour == Behaviour::kSilent) {
        held.push_back(std::move(socket));
        continue;
      }
      // A coroutine for each connection lets the loop accept the next one while earlier ones are
      // served.
      asio::co_spawn(io, Serve(std::move(socket)), asio::detached);
    }
  }
};

TestServer::TestServer(ServerOptions options, const std::string& host, int port)
    : state_(std::make_shared<State>()) {
  State& s = *state_;
  // Binds and listens before the thread starts, so port() is known and clients can connect as soon
  // as the constructor returns.
  s.acceptor = tcp::acceptor(
      s.io, tcp::endpoint(asio::ip::make_address(host), static_cast<unsigned short>(port)));
  s.options = std::move(options);
  if (s.options.tls) {
    s.tls.emplace(asio::ssl::context::tls_server);
    s.tls->use_certificate_chain(asio::buffer(s.options.tls->certPem));
    s.tls->use_private_key(asio::buffer(s.options.tls->keyPem), asio::ssl::context::pem);
    if (s.options.tls12Only) SSL_CTX_set_max_proto_version(s.tls->native_handle(), TLS1_2_VERSION);
  }
  // Must come before run(), which returns at once when it has no work.
  asio::co_spawn(s.io, s.Accept(), asio::detached);
  s.thread = std::thread([&s] { s.io.run(); });
}

TestServer::~TestServer() {
  // The pending accept would keep run() going, so stop() has to come before join().
  state_->io.stop();
  state_->thread.join();
}

int TestServer::port() const {
  return state_->acceptor.local_endpoint().port();
}
int TestServer::accepted() const {
  return state_->accepted;
}

bool TestServer::WaitEnded(int n, std::chrono::milliseconds limit) {
  // One deadline for the whole loop, not one for each connection.
  const Ctx ctx = WithTimeout(Background(), limit);
  while (state_->ended_seen < n) {
    if (!state_->ended.Receive(ctx)) return false;
    ++state_->ended_seen;
  }
  return true;
}

struct StalledListener::Sockets {
  asio::io_context io;
  tcp::acceptor acceptor{io};
  tcp::socket filler{io};
};

StalledListener::StalledListener() : sockets_(std::make_unique<Sockets>()) {
  // With a backlog of 0 the one connection never accepted fills the queue, and the system
  // drops every further connection request without an answer.
  sockets_->acceptor.open(tcp::v4());
  sockets_->acceptor.bind(kLoopback);
  sockets_->acceptor.listen(0);
  port_ = sockets_->acceptor.local_endpoint().port();
  // Completes in the system's queue without an accept. It has to happen here, or the test's first
  // connection would take the place.
  sockets_->filler.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port_));
}

StalledListener::~StalledListener() = default;

struct TestClient::Io {
  asio::io_context io;
  tcp::socket socket{io};

  // Runs what was started until it finished or `limit` passed; then stops it.
  bool RunFor(std::chrono::milliseconds limit, const bool& finished) {
    // A context that ran out of work stays stopped until restarted; without this the next
    // operation would return at once.
    io.restart();
    io.run_for(limit);
    if (finished) return true;
    std::error_code ignored;
    // The pending handlers hold references to locals of the calling method. Cancelling makes them
    // complete, and the second run lets them do so before those locals are gone.
    socket.cancel(ignored);
    io.restart();
    io.run();
    return false;
  }
};

TestClient::TestClient(int port) : io_(std::make_unique<Io>()) {
  std::error_code ec;
  io_->socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port), ec);
  connected_ = !ec;
}

TestClient::~TestClient() = default;

bool TestClient::Send(std::string_view bytes, std::chrono::milliseconds limit) {
  bool finished = false, ok = false;
  asio::async_write(io_->socket, asio::buffer(bytes), [&](std::error_code ec, std::size_t) {
    finished = true;
    ok = !ec;
  });
  return io_->RunFor(limit, finished) && ok;
}

std::optional<std::string> TestClient::Read(std::size_t n, std::chrono::milliseconds limit) {
  return Exchange("", n, limit);
}

std::optional<std::string> TestClient::Exchange(std::string_view bytes, std::size_t n,
                                                std::chrono::milliseconds limit) {
  std::string got(n, '\0');
  // With nothing to send, the write counts as done from the start, which is how Read uses this
  // method.
  bool wrote = bytes.empty(), read = false, ok = true, finished = false;
  auto check = [&] { finished = wrote && read; };
  if (!bytes.empty()) {
    asio::async_write(io_->socket, asio::buffer(bytes), [&](std::error_code ec, std::size_t) {
      wrote = true;
      ok = ok && !ec;
      check();
    });
  }
  asio::async_read(io_->socket, asio::buffer(got), [&](std::error_code ec, std::size_t) {
    read = true;
    ok = ok && !ec;
    check();
  });
  if (!io_->RunFor(limit, finished) || !ok) return std::nullopt;
  return got;
}

bool TestClient::WaitClosed(std::chrono::milliseconds limit) {
  std::vector<char> buf(64 * 1024);
  bool finished = false;
  std::function<void(std::error_code, std::size_t)> on_read = [&](std::error_code ec, std::size_t) {
    if (ec) {
      // The abort comes from RunFor's cancel at the limit, not from the peer; an end of stream and
      // a reset both count as closed.
      finished = ec != asio::error::operation_aborted;
      return;
    }
    io_->socket.async_read_some(asio::buffer(buf), on_read);
  };
  io_->socket.async_read_some(asio::buffer(buf), on_read);
  return io_->RunFor(limit, finished);
}

void TestClient::ShutdownSend() {
  std::error_code ignored;
  io_->socket.shutdown(tcp::socket::shutdown_send, ignored);
}

}  // namespace norva::gametransport::testing
