#include "platform/sockets.h"

#include <gtest/gtest.h>

#include <asio/error.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>

#include "base/testing/wait.h"

namespace norva::platform {
namespace {

using asio::ip::tcp;

// A listener on 127.0.0.1:`port` prepared as the contract says; `ec` tells how binding went.
tcp::acceptor listenOn(asio::io_context& io, int port, std::error_code& ec) {
  tcp::acceptor listener(io);
  listener.open(tcp::v4());
  EXPECT_FALSE(PrepareListener(listener.native_handle()));
  listener.bind({asio::ip::address_v4::loopback(), static_cast<unsigned short>(port)}, ec);
  if (!ec) listener.listen();
  return listener;
}

TEST(ClassifyAcceptFailure, ExhaustionPausesOneLostConnectionIsSkippedTheRestEnds) {
  using enum AcceptFailure;
  const std::pair<asio::error::basic_errors, AcceptFailure> cases[] = {
      {asio::error::no_descriptors, kExhausted},
      {asio::error::no_buffer_space, kExhausted},
      {asio::error::connection_aborted, kNextOne},
      {asio::error::connection_reset, kNextOne},
      {asio::error::interrupted, kNextOne},
      {asio::error::operation_aborted, kListenerGone},  // closed for a restart
      {asio::error::bad_descriptor, kListenerGone},
      {asio::error::not_socket, kListenerGone},
  };
  for (const auto& [error, want] : cases) {
    EXPECT_EQ(ClassifyAcceptFailure(error), want) << asio::error_code(error).message();
  }
}

TEST(PrepareListener, PortIsTheListenersAloneYetFreeAgainRightAfterIt) {
  asio::io_context io;
  std::error_code ec;
  tcp::acceptor first = listenOn(io, 0, ec);
  ASSERT_FALSE(ec);
  const int port = first.local_endpoint().port();
  tcp::acceptor second = listenOn(io, port, ec);
  EXPECT_TRUE(ec) << "a second listener took the port";

  // A connection that the listening side closed first lingers on the port after it.
  tcp::socket client(io);
  client.connect(first.local_endpoint());
  tcp::socket accepted = first.accept();
  accepted.close();
  first.close();
  tcp::acceptor again = listenOn(io, port, ec);
  EXPECT_FALSE(ec) << ec.message();
}

// Two connected pairs; the relay carries from the first pair's far end to the second's near
// end.
struct Pairs {
  asio::io_context io;
  tcp::socket a_near{io}, a_far{io}, b_near{io}, b_far{io};
  Pairs() {
    tcp::acceptor listener(io, {asio::ip::address_v4::loopback(), 0});
    a_near.connect(listener.local_endpoint());
    a_far = listener.accept();
    b_near.connect(listener.local_endpoint());
    b_far = listener.accept();
    a_far.non_blocking(true);
    b_near.non_blocking(true);
  }
};

TEST(SocketRelay, MovesBytesBetweenSocketsUntilTheEnd) {
  auto relay = SocketRelay::Create();
  if (!relay) GTEST_SKIP() << relay.error().Message();
  using Step = SocketRelay::Step;
  Pairs p;
  EXPECT_EQ(relay->Take(p.a_far.native_handle()), Step::kWouldBlock);

  const std::string message = "bytes that never pass through here";
  asio::write(p.a_near, asio::buffer(message));
  Step taken = Step::kWouldBlock;
  ASSERT_TRUE(norva::testing::WaitUntil([&] {
    taken = relay->Take(p.a_far.native_handle());
    return taken != Step::kWouldBlock;
  }));
  ASSERT_EQ(taken, Step::kMoved);
  EXPECT_FALSE(relay->Empty());
  while (!relay->Empty()) ASSERT_NE(relay->Give(p.b_near.native_handle()), Step::kEnded);
  std::string got(message.size(), '\0');
  asio::read(p.b_far, asio::buffer(got));
  EXPECT_EQ(got, message);

  p.a_near.close();
  Step ended = Step::kWouldBlock;
  ASSERT_TRUE(norva::testing::WaitUntil([&] {
    ended = relay->Take(p.a_far.native_handle());
    return ended != Step::kWouldBlock;
  }));
  EXPECT_EQ(ended, Step::kEnded);
}

// A game that goes away while the relay still gives it bytes: the write fails, which on
// Linux also raises SIGPIPE, and that signal would end the whole launcher.
TEST(SocketRelay, GivingToAConnectionThatWentAwayEndsTheRelayNotTheProcess) {
  auto relay = SocketRelay::Create();
  if (!relay) GTEST_SKIP() << relay.error().Message();
  using Step = SocketRelay::Step;
  Pairs p;
  p.b_far.close();
  const std::string chunk(64 * 1024, 'x');
  Step given = Step::kMoved;
  for (int i = 0; i < 1000 && given != Step::kEnded; ++i) {
    if (relay->Empty()) {
      asio::write(p.a_near, asio::buffer(chunk));
      ASSERT_TRUE(norva::testing::WaitUntil(
          [&] { return relay->Take(p.a_far.native_handle()) != Step::kWouldBlock; }));
    }
    given = relay->Give(p.b_near.native_handle());
  }
  EXPECT_EQ(given, Step::kEnded);
}

}  // namespace
}  // namespace norva::platform
