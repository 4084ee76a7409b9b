#include "game-transport/conn.h"

#include <gtest/gtest.h>

#include <asio/this_coro.hpp>

#include "base/sync.h"
#include "game-transport/testing/test_net.h"

namespace norva::gametransport {
namespace {

using namespace testing;

TEST(SplitHostPort, HostsAndPorts) {
  struct Case {
    std::string address, host, port, error;
  };
  const Case cases[] = {
      {"10.0.0.5:30001", "10.0.0.5", "30001", ""},
      {"game.example:1", "game.example", "1", ""},
      {"[::1]:30102", "::1", "30102", ""},
      {"[fe80::1%eth0]:7", "fe80::1%eth0", "7", ""},
      {":80", "", "80", ""},
      {"host:", "host", "", ""},
      {"host", "", "", "address host: missing port in address"},
      {"::1:80", "", "", "address ::1:80: too many colons in address"},
      {"[::1]", "", "", "address [::1]: missing port in address"},
      {"[::1:80", "", "", "address [::1:80: missing ']' in address"},
      {"a]:80", "", "", "address a]:80: unexpected bracket in address"},
  };
  for (const auto& c : cases) {
    auto got = SplitHostPort(c.address);
    if (!c.error.empty()) {
      ASSERT_FALSE(got) << c.address;
      EXPECT_EQ(got.error().Message(), c.error);
      continue;
    }
    ASSERT_TRUE(got) << c.address << ": " << got.error().Message();
    EXPECT_EQ(got->first, c.host) << c.address;
    EXPECT_EQ(got->second, c.port) << c.address;
    EXPECT_EQ(JoinHostPort(c.host, c.port), c.address) << "round trip";
  }
}

TEST(DialTcp, ConnectsByLiteralAndByName) {
  TestServer server;
  for (std::string host : {"127.0.0.1", "localhost"}) {
    auto got = DialAndPing(DialTcp, JoinHostPort(host, std::to_string(server.port())));
    ASSERT_TRUE(got) << host << ": " << got.error().Message();
    EXPECT_EQ(*got, "ping");
  }
}

TEST(DialTcp, FailuresNameTheAddress) {
  const std::string refused = "127.0.0.1:" + std::to_string(FreePort());
  auto got = DialAndPing(DialTcp, refused);
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().Message().starts_with("dial tcp " + refused + ": "))
      << got.error().Message();

  got = DialAndPing(DialTcp, "127.0.0.1");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(),
            "dial tcp 127.0.0.1: address 127.0.0.1: missing port in address");

  got = RunCoroutine([]() -> asio::awaitable<Expected<std::string>> {
    auto conn = co_await DialTcp(Background(), "udp", "127.0.0.1:9");
    if (!conn) co_return std::unexpected(conn.error());
    co_return "";
  });
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "dial udp 127.0.0.1:9: unsupported network");
}

TEST(DialTcp, DeadlineEndsAnUnansweredConnect) {
  StalledListener stalled;
  auto got = DialAndPing(DialTcp, "127.0.0.1:" + std::to_string(stalled.port()), 200ms);
  ASSERT_FALSE(got);
  EXPECT_TRUE(Is(got.error(), ErrDeadlineExceeded)) << got.error().Message();
}

TEST(DialTcp, CancellingTheContextEndsTheDial) {
  StalledListener stalled;
  const Ctx ctx = WithCancel(Background());
  Timer cancel(100ms, [&] { ctx->Cancel(); });
  auto got = RunCoroutine([&]() -> asio::awaitable<Expected<ConnPtr>> {
    co_return co_await DialTcp(ctx, "tcp", "127.0.0.1:" + std::to_string(stalled.port()));
  });
  ASSERT_FALSE(got);
  EXPECT_TRUE(Is(got.error(), ErrCanceled)) << got.error().Message();
}

}  // namespace
}  // namespace norva::gametransport
