#include "launcher/main/forwarding.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include "base/sync.h"
#include "game-transport/dial_player.h"
#include "launcher/main/ascultare.h"
#include "launcher/main/settings.h"
#include "platform/sockets.h"

namespace norva::launcher {

namespace {

using asio::ip::tcp;
using gametransport::Conn;
using gametransport::ConnPtr;
using namespace asio::experimental::awaitable_operators;
constexpr auto kTuple = asio::experimental::as_tuple(asio::use_awaitable);

// Per direction of a pair that copies (TLS): four TLS records' worth.
constexpr std::size_t kBuffer = 64 * 1024;

// All forwarding runs on one task of its own, for the life of the process: never joined,
// since listeners and carried connections serve until the process exits without unwinding.
asio::io_context& reteaua() {
  static asio::io_context* const io = [] {
    auto* context = new asio::io_context(1);
    Spawn([context] {
      auto keep = asio::make_work_guard(*context);
      context->run();
    });
    return context;
  }();
  return *io;
}

// A port as deschidePort opened it; `ascultare` is null while closed for a restart.
struct portDeschis {
  suna dial;
  std::string gazda;
  int port;
  int local;  // gameLoopbackPort(port)
  optiuniRetea optiuni;
  std::shared_ptr<tcp::acceptor> ascultare;
};
std::mutex porturiMu;
std::vector<portDeschis> porturi;  // guarded by porturiMu

asio::awaitable<void> copiaza(Conn& din, Conn& spre) {
  auto buf = std::make_unique_for_overwrite<char[]>(kBuffer);
  for (;;) {
    const std::size_t n = co_await din.ReadSome(asio::buffer(buf.get(), kBuffer));
    if (n == 0 || !co_await spre.WriteAll(asio::buffer(buf.get(), n))) co_return;
  }
}

// Between two TCP sockets the system moves the bytes itself, sparing the copy into a buffer
// here and the copy out of it.
asio::awaitable<void> prinSistem(tcp::socket& din, tcp::socket& spre,
                                 platform::SocketRelay& releu) {
  using Step = platform::SocketRelay::Step;
  std::error_code ec;
  din.non_blocking(true, ec);
  spre.non_blocking(true, ec);
  for (;;) {
    if (releu.Empty()) {
      const Step luat = releu.Take(din.native_handle());
      if (luat == Step::kEnded) co_return;
      if (luat == Step::kWouldBlock) {
        auto [err] = co_await din.async_wait(tcp::socket::wait_read, kTuple);
        if (err) co_return;
        continue;
      }
    }
    const Step dat = releu.Give(spre.native_handle());
    if (dat == Step::kEnded) co_return;
    if (dat == Step::kWouldBlock) {
      auto [err] = co_await spre.async_wait(tcp::socket::wait_write, kTuple);
      if (err) co_return;
    }
  }
}

// One direction of a pair, until its source ends or a write fails.
asio::awaitable<void> muta(Conn& din, Conn& spre) {
  Expected<platform::SocketRelay> releu = std::unexpected(Error());
  if (din.TcpSocket() && spre.TcpSocket()) releu = platform::SocketRelay::Create();
  if (releu) {
    co_await prinSistem(*din.TcpSocket(), *spre.TcpSocket(), *releu);
  } else {
    co_await copiaza(din, spre);
  }
  // No half-close: the end of one direction ends the pair, and the other direction's
  // pending read or write fails at once.
  spre.Close();
  din.Close();
}

bool ajungeLa(const tcp::endpoint& tinta, const tcp::endpoint& ascultare) {
  if (tinta.port() != ascultare.port()) return false;
  auto adresa = tinta.address();
  if (adresa.is_v6() && adresa.to_v6().is_v4_mapped()) {
    adresa = asio::ip::make_address_v4(asio::ip::v4_mapped, adresa.to_v6());
  }
  // A connection to 0.0.0.0 goes to this machine's loopback.
  return adresa == ascultare.address() || (adresa.is_v4() && adresa.is_unspecified());
}

asio::awaitable<bool> tintaEAscultarea(Ctx ctx, const std::string& tinta,
                                       const tcp::endpoint& ascultare) {
  auto gazdaPort = gametransport::SplitHostPort(tinta);
  if (!gazdaPort || gazdaPort->second != std::to_string(ascultare.port())) co_return false;
  auto adrese = co_await gametransport::Resolve(std::move(ctx), tinta);
  if (!adrese) co_return false;
  for (const tcp::endpoint& adresa : *adrese) {
    if (ajungeLa(adresa, ascultare)) co_return true;
  }
  co_return false;
}

asio::awaitable<void> servesteAscultarea(std::shared_ptr<tcp::acceptor> ascultare, suna dial,
                                         std::string tinta, optiuniRetea o) {
  co_await acceptaMereu(
      *ascultare,
      [&](tcp::socket conexiune) {
        asio::co_spawn(reteaua(), leaga(dial, std::move(conexiune), tinta, o), asio::detached);
      },
      o.pauzaAcceptare);
}

Expected<std::shared_ptr<tcp::acceptor>> asculta(int local) {
  const std::string adresa = gametransport::JoinHostPort("127.0.0.1", std::to_string(local));
  auto esec = [&](Error cauza) {
    return std::unexpected(Wrapf(cauza, "nu pot asculta pe {}", adresa));
  };
  if (local <= 0 || local > 65535) return esec(Error::New("invalid port"));
  auto ascultare = ascultaPeLoopback(reteaua(), local);
  if (!ascultare) return esec(ascultare.error());
  return std::make_shared<tcp::acceptor>(std::move(*ascultare));
}

void serveste(const portDeschis& p) {
  asio::co_spawn(
      reteaua(),
      servesteAscultarea(p.ascultare, p.dial,
                         gametransport::JoinHostPort(p.gazda, std::to_string(p.port)), p.optiuni),
      asio::detached);
}

}  // namespace

int gameLoopbackPort(int port, const setariCompilare& s) {
  return s.gameTLSName.empty() ? port : port + 2000;
}

suna gameDialer(const setariCompilare& s) {
  if (s.gameTLSName.empty()) return gametransport::DialTcp;
  return gametransport::DialPlayer(s.gameTLSName, std::nullopt);
}

Error deschidePort(suna dial, std::string_view gazda, int port, const setariCompilare& s,
                   const optiuniRetea& o) {
  const int local = gameLoopbackPort(port, s);
  auto ascultare = asculta(local);
  if (!ascultare) return ascultare.error();
  std::lock_guard lock(porturiMu);
  porturi.push_back({std::move(dial), std::string(gazda), port, local, o, std::move(*ascultare)});
  serveste(porturi.back());
  return {};
}

asio::awaitable<void> leaga(suna dial, tcp::socket dinspreJoc, std::string tinta, optiuniRetea o) {
  std::error_code ignored;
  dinspreJoc.set_option(tcp::no_delay(true), ignored);
  const tcp::endpoint ascultare = dinspreJoc.local_endpoint(ignored);
  // Closed when this returns, on every path.
  const ConnPtr joc = gametransport::TcpConn(std::move(dinspreJoc));
  const Ctx ctx = WithTimeout(Background(), o.apel);
  if (co_await tintaEAscultarea(ctx, tinta, ascultare)) co_return;
  auto server = co_await dial(ctx, "tcp", tinta);
  ctx->Cancel();
  if (!server) co_return;
  co_await (muta(*joc, **server) && muta(**server, *joc));
}

void inchidePorturile() {
  std::lock_guard lock(porturiMu);
  for (portDeschis& p : porturi) {
    if (!p.ascultare) continue;
    // The listener belongs to the forwarding's thread: close it there, and wait.
    Channel<bool> inchis(1);
    asio::post(reteaua(), [&] {
      std::error_code ignored;
      p.ascultare->close(ignored);
      inchis.Send(true);
    });
    inchis.Receive();
    p.ascultare.reset();
  }
}

Error redeschidePorturile() {
  std::lock_guard lock(porturiMu);
  for (portDeschis& p : porturi) {
    if (p.ascultare) continue;
    const auto panaLa = std::chrono::steady_clock::now() + p.optiuni.reluareAscultare;
    auto ascultare = asculta(p.local);
    while (!ascultare && std::chrono::steady_clock::now() < panaLa) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      ascultare = asculta(p.local);
    }
    if (!ascultare) return ascultare.error();
    p.ascultare = std::move(*ascultare);
    serveste(p);
  }
  return {};
}

}  // namespace norva::launcher
