#include "game-transport/conn.h"

#include <charconv>

#include <asio/connect.hpp>
#include <asio/ip/address.hpp>
#include <asio/this_coro.hpp>

#include "game-transport/deadline_watch.h"
#include "game-transport/stream_conn.h"

namespace norva::gametransport {

namespace {

using asio::ip::tcp;

}  // namespace

ConnPtr TcpConn(tcp::socket socket) {
  return std::make_unique<StreamConn<tcp::socket>>(nullptr, std::move(socket));
}

asio::awaitable<Expected<ConnPtr>> DialTcp(Ctx ctx, std::string network, std::string address) {
  auto socket = co_await ConnectTcp(std::move(ctx), std::move(network), std::move(address));
  if (!socket) co_return std::unexpected(socket.error());
  co_return TcpConn(std::move(*socket));
}

asio::awaitable<Expected<tcp::socket>> ConnectTcp(Ctx ctx, std::string network,
                                                  std::string address) {
  if (network != "tcp") {
    co_return std::unexpected(Errorf("dial {} {}: unsupported network", network, address));
  }
  auto endpoints = co_await Resolve(ctx, address);
  if (!endpoints) co_return std::unexpected(Wrapf(endpoints.error(), "dial tcp {}", address));

  const auto executor = co_await asio::this_coro::executor;
  tcp::socket socket(executor);
  DeadlineWatch watch(executor, ctx, [&socket] {
    std::error_code ignored;
    socket.close(ignored);
  });
  std::error_code last = asio::error::host_not_found;
  for (const tcp::endpoint& endpoint : *endpoints) {
    if (ctx->Done()) break;
    std::error_code ignored;
    socket.close(ignored);
    auto [ec] = co_await socket.async_connect(endpoint, kTuple);
    if (!ec) {
      socket.set_option(tcp::no_delay(true), ignored);
      co_return std::move(socket);
    }
    last = ec;
  }
  Error reason = ctx->Err() ? ctx->Err() : Error::New(last.message());
  co_return std::unexpected(Wrapf(reason, "dial tcp {}", address));
}

asio::awaitable<Expected<std::vector<tcp::endpoint>>> Resolve(Ctx ctx, std::string address) {
  auto host_port = SplitHostPort(address);
  if (!host_port) co_return std::unexpected(host_port.error());
  const auto& [host, port_text] = *host_port;
  unsigned port = 0;
  const auto [end, parse_error] =
      std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  if (parse_error != std::errc() || end != port_text.data() + port_text.size() || port > 65535) {
    co_return std::unexpected(Errorf("address {}: invalid port", address));
  }

  std::error_code not_literal;
  const auto literal = asio::ip::make_address(host, not_literal);
  if (!not_literal) {
    co_return std::vector<tcp::endpoint>{{literal, static_cast<unsigned short>(port)}};
  }

  const auto executor = co_await asio::this_coro::executor;
  tcp::resolver resolver(executor);
  DeadlineWatch watch(executor, ctx, [&resolver] { resolver.cancel(); });
  // No address-configured filter: on a machine with loopback only it would hide localhost.
  auto [ec, results] =
      co_await resolver.async_resolve(host, port_text, tcp::resolver::numeric_service, kTuple);
  if (Error err = ctx->Err()) co_return std::unexpected(err);
  if (ec) co_return std::unexpected(Errorf("lookup {}: {}", host, ec.message()));
  std::vector<tcp::endpoint> endpoints;
  for (const auto& entry : results) endpoints.push_back(entry.endpoint());
  co_return endpoints;
}

std::string JoinHostPort(std::string_view host, std::string_view port) {
  if (host.find(':') != std::string_view::npos) return fmt::format("[{}]:{}", host, port);
  return fmt::format("{}:{}", host, port);
}

Expected<std::pair<std::string, std::string>> SplitHostPort(std::string_view address) {
  auto fail = [&](std::string_view why) {
    return std::unexpected(Errorf("address {}: {}", address, why));
  };
  std::string_view host, port;
  if (address.starts_with('[')) {
    const auto close = address.find(']');
    if (close == std::string_view::npos) return fail("missing ']' in address");
    if (close + 1 == address.size() || address[close + 1] != ':') {
      return fail("missing port in address");
    }
    host = address.substr(1, close - 1);
    port = address.substr(close + 2);
  } else {
    const auto colon = address.rfind(':');
    if (colon == std::string_view::npos) return fail("missing port in address");
    host = address.substr(0, colon);
    port = address.substr(colon + 1);
    if (host.find(':') != std::string_view::npos) return fail("too many colons in address");
  }
  if (host.find_first_of("[]") != std::string_view::npos ||
      port.find_first_of("[]") != std::string_view::npos) {
    return fail("unexpected bracket in address");
  }
  if (port.find(':') != std::string_view::npos) return fail("too many colons in address");
  return std::pair{std::string(host), std::string(port)};
}

}  // namespace norva::gametransport
