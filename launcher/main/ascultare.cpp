#include "launcher/main/ascultare.h"

#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "platform/sockets.h"

namespace norva::launcher {

Expected<asio::ip::tcp::acceptor> ascultaPeLoopback(asio::io_context& io, int port) {
  const asio::ip::tcp::endpoint endpoint(asio::ip::address_v4::loopback(),
                                         static_cast<unsigned short>(port));
  asio::ip::tcp::acceptor ascultare(io);
  std::error_code ec;
  ascultare.open(endpoint.protocol(), ec);
  if (ec) return std::unexpected(Error::New(ec.message()));
  if (Error err = platform::PrepareListener(ascultare.native_handle())) {
    return std::unexpected(err);
  }
  ascultare.bind(endpoint, ec);
  if (!ec) ascultare.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return std::unexpected(Error::New(ec.message()));
  return ascultare;
}

asio::awaitable<void> acceptaMereu(asio::ip::tcp::acceptor& ascultare,
                                   std::function<void(asio::ip::tcp::socket)> primeste,
                                   std::chrono::milliseconds pauza) {
  constexpr auto caTuplu = asio::experimental::as_tuple(asio::use_awaitable);
  for (;;) {
    auto [ec, conexiune] = co_await ascultare.async_accept(caTuplu);
    if (!ec) {
      primeste(std::move(conexiune));
      continue;
    }
    const bool sistem = ec.category() == asio::error::get_system_category();
    switch (sistem ? platform::ClassifyAcceptFailure(ec.value())
                   : platform::AcceptFailure::kListenerGone) {
      case platform::AcceptFailure::kListenerGone:
        co_return;
      case platform::AcceptFailure::kNextOne:
        break;
      case platform::AcceptFailure::kExhausted: {
        // Accepting again at once would only spin while nothing is freed.
        asio::steady_timer asteapta(ascultare.get_executor(), pauza);
        co_await asteapta.async_wait(caTuplu);
        break;
      }
    }
  }
}

}  // namespace norva::launcher
