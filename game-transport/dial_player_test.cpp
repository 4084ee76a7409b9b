#include "game-transport/dial_player.h"

#include <gtest/gtest.h>

#include "game-transport/testing/test_net.h"

namespace norva::gametransport {
namespace {

using namespace testing;

// The player port the tests ask for; the route sends it to the test server's port.
constexpr std::string_view kPlayerPort = "30001";

class DialPlayerTest : public ::testing::Test {
 protected:
  suna dialerTo(int server_port, std::string identity = "localhost") {
    routes_ = {Route{30001, server_port, "tls-auth"}};
    return DialPlayer(std::move(identity), authority_.pem(), routes_);
  }

  TestAuthority authority_;
  std::vector<Route> routes_;
};

TEST_F(DialPlayerTest, CarriesBytesOverTlsToTheRoutesPublicPort) {
  TestServer server(Tls(authority_.Issue("localhost")));
  // The host part of the address is not used: the identity names the server.
  auto got = DialAndPing(dialerTo(server.port()), "192.0.2.1:30001");
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(*got, "ping");
}

TEST_F(DialPlayerTest, RefusesServersThatFailTheChecks) {
  TestAuthority stranger;
  struct Case {
    const char* name;
    ServerOptions server;
    std::string want;
  };
  const Case cases[] = {
      {"certificate for another name", Tls(authority_.Issue("other.test")), "(hostname mismatch)"},
      {"certificate from an unknown authority", Tls(stranger.Issue("localhost")),
       "(unable to get local issuer certificate)"},
      {"server limited to TLS 1.2", Tls(authority_.Issue("localhost"), true), "protocol version"},
      {"plain TCP server", Plain(Behaviour::kEcho), "tls handshake with localhost:"},
  };
  for (const auto& c : cases) {
    TestServer server(c.server);
    auto got = DialAndPing(dialerTo(server.port()), "127.0.0.1:30001");
    ASSERT_FALSE(got) << c.name;
    EXPECT_NE(got.error().Message().find(c.want), std::string::npos)
        << c.name << ": " << got.error().Message();
  }
}

TEST_F(DialPlayerTest, SystemRootsDoNotKnowTheTestAuthority) {
  TestServer server(Tls(authority_.Issue("localhost")));
  routes_ = {Route{30001, server.port(), "tls-auth"}};
  auto got = DialAndPing(DialPlayer("localhost", std::nullopt, routes_), "127.0.0.1:30001");
  ASSERT_FALSE(got);
  EXPECT_NE(got.error().Message().find("(unable to get local issuer certificate)"),
            std::string::npos)
      << got.error().Message();
}

TEST_F(DialPlayerTest, DeadlineCoversTheHandshake) {
  TestServer silent(Plain(Behaviour::kSilent));
  auto got = DialAndPing(dialerTo(silent.port()), "127.0.0.1:30001", 200ms);
  ASSERT_FALSE(got);
  EXPECT_TRUE(Is(got.error(), ErrDeadlineExceeded)) << got.error().Message();
}

TEST_F(DialPlayerTest, AddressesWithoutARoute) {
  struct Case {
    std::string identity, address, want;
  };
  const Case cases[] = {
      {"", "127.0.0.1:30001", "missing game TLS identity"},
      {"localhost", "127.0.0.1:30002", "no player TLS route for port 30002"},
      {"localhost", "127.0.0.1:030001", "no player TLS route for port 030001"},
      {"localhost", "127.0.0.1", "address 127.0.0.1: missing port in address"},
  };
  for (const auto& c : cases) {
    auto got = DialAndPing(dialerTo(9, c.identity), c.address);
    ASSERT_FALSE(got) << c.address;
    EXPECT_EQ(got.error().Message(), c.want);
  }
}

TEST(Routes, EveryPlayerPortHasItsPublicPort) {
  const std::pair<std::string_view, int> cases[] = {
      {"30001", 31001}, {"30102", 31102}, {"30104", 31104}, {"30106", 31106}};
  for (const auto& [port, public_port] : cases) {
    const Route* route = FindRoute(Routes, port);
    ASSERT_NE(route, nullptr) << port;
    EXPECT_EQ(route->Public, public_port);
  }
  EXPECT_EQ(FindRoute(Routes, "31001"), nullptr);
  EXPECT_EQ(FindRoute(Routes, "+30001"), nullptr);
}

}  // namespace
}  // namespace norva::gametransport
