/*
 * Drives the forwarding ports end to end over real sockets: a TestClient plays the game,
 * deschidePort listens and dials, and a test server usually stands at the far end. Opened ports go
 * on a process-wide list. deschidePort copies the options and works out the loopback port when
 * called, so a test changes retea_ and setari_ before it opens a port. Dialling runs on the
 * forwarding's thread, so a test waits for bytes or a close before it judges the outcome.
 */
#include "launcher/main/forwarding.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

#include <asio/error.hpp>

#include "game-transport/dial_player.h"
#include "game-transport/testing/test_net.h"
#include "launcher/main/settings.h"
#include "launcher/testing/plain_settings.h"

namespace norva::launcher {
namespace {

using namespace gametransport::testing;
using gametransport::DialTcp;

// A dial function that goes to 127.0.0.1:`port` whatever the target, counting its calls.
// Its ports are opened with a target host that is never dialled.
suna catre(int port, std::atomic<int>* apeluri = nullptr) {
  // Runs on the forwarding's thread, hence the atomic. The pointer is captured, not the counter,
  // which must outlive any connection that may still dial.
  return [=](Ctx ctx, std::string network, std::string) {
    if (apeluri) ++*apeluri;
    return DialTcp(std::move(ctx), std::move(network), "127.0.0.1:" + std::to_string(port));
  };
}

// Must not be a loopback address: in a plain build the target has the listener's own port, and
// leaga would close the connection before calling the dial function.
const std::string kNicaieri = "192.0.2.1";

std::string randomBytes(std::size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::string out(n, '\0');
  // The first 256 bytes hold each byte value once, so a changed or dropped value shows; the rest
  // repeats for the same seed.
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>(i < 256 ? i : random());
  return out;
}

class ForwardingTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Leaves no listener of this test open for the next one in the same process.
    inchidePorturile();
  }

  setariCompilare setari_ = PlainSettings();
  optiuniRetea retea_;
};

TEST_F(ForwardingTest, CarriesBytesUnchangedBothWaysForManyConnections) {
  const int port = FreePort();
  // The game server listens on the player port too, at another loopback address.
  TestServer server(Plain(Behaviour::kEcho), "127.0.0.2", port);
  // An Error is true when it holds a failure, so ASSERT_FALSE means the port opened. Same port,
  // other address: leaga does not take this target for its own listener.
  ASSERT_FALSE(deschidePort(gameDialer(setari_), "127.0.0.2", port, setari_, retea_));

  // 8 MiB, 128 times the 64 KiB buffer of a copying pair.
  const std::string big = randomBytes(8 << 20, 1);
  TestClient one(port);
  ASSERT_TRUE(one.connected());
  EXPECT_EQ(one.Exchange(big, big.size()), big);

  std::vector<std::thread> clients;
  std::atomic<int> echoed = 0;
  for (int i = 0; i < 20; ++i) {
    clients.emplace_back([&, i] {
      // A seed per client, 100 to 119, makes the contents differ, so bytes crossing between
      // connections would fail the comparison.
      const std::string bytes = randomBytes(256 << 10, 100 + i);
      TestClient client(port);
      if (client.Exchange(bytes, bytes.size()) == bytes) ++echoed;
    });
  }
  for (auto& c : clients) c.join();
  EXPECT_EQ(echoed, 20);
}

TEST_F(ForwardingTest, TlsBuildListensTwoThousandUpAndDialsTheIdentity) {
  TestAuthority authority;
  TestServer server(Tls(authority.Issue("localhost")));
  setari_.gameTLSName = "localhost";
  const int loopback = FreePort();
  // Worked backwards, since deschidePort adds the 2000 again: a free port 40000 gives player port
  // 38000 and a listener on 40000.
  const int player = loopback - 2000;
  const gametransport::Route routes[] = {{player, server.port(), "tls-auth"}};
  ASSERT_FALSE(deschidePort(gametransport::DialPlayer("localhost", authority.pem(), routes),
                            "192.0.2.1", player, setari_, retea_));

  TestClient client(loopback);
  ASSERT_TRUE(client.connected());
  EXPECT_EQ(client.Exchange("salut", 5), "salut");
}

TEST_F(ForwardingTest, PortTakenFailsTheOpenWithTheSystemsReason) {
  for (const std::string identity : {"", "game.example"}) {
    setari_.gameTLSName = identity;
    const int loopback = FreePort();
    const int player = identity.empty() ? loopback : loopback - 2000;
    // Holds the loopback port before the open. In the TLS case that is player + 2000, and the
    // error must name this port, not the player port.
    TestServer taken(Plain(Behaviour::kEcho), "127.0.0.1", loopback);
    Error err = deschidePort(gameDialer(setari_), "127.0.0.1", player, setari_, retea_);
    ASSERT_TRUE(err) << identity;
    // The system's own words: "Address already in use" on Linux, Windows has its own.
    const std::string reason = make_error_code(asio::error::address_in_use).message();
    EXPECT_EQ(err.Message(),
              "nu pot asculta pe 127.0.0.1:" + std::to_string(loopback) + ": " + reason);
  }
}

TEST_F(ForwardingTest, GameServerThatNeverAnswersClosesTheGameConnectionAtTheDeadline) {
  retea_.apel = std::chrono::milliseconds(300);
  TestAuthority authority;
  StalledListener stalled;
  TestServer silent(Plain(Behaviour::kSilent));
  const int port = FreePort(), tlsPort = FreePort();
  ASSERT_FALSE(deschidePort(catre(stalled.port()), kNicaieri, port, setari_, retea_));
  // setari_ stays plain, so the listener is on tlsPort itself and the route is keyed by the same
  // number. The silent server never answers the handshake, which apel must bound too.
  const gametransport::Route routes[] = {{tlsPort, silent.port(), "tls-auth"}};
  ASSERT_FALSE(deschidePort(gametransport::DialPlayer("localhost", authority.pem(), routes),
                            kNicaieri, tlsPort, setari_, retea_));

  for (const int p : {port, tlsPort}) {
    TestClient client(p);
    ASSERT_TRUE(client.connected());
    // 100 ms is well inside the 300 ms deadline, so a close here would come from something other
    // than the timeout.
    EXPECT_FALSE(client.WaitClosed(std::chrono::milliseconds(100))) << "closed before the deadline";
    EXPECT_TRUE(client.WaitClosed()) << p;
  }
}

TEST_F(ForwardingTest, DeadlineDoesNotLimitAnOpenConnection) {
  retea_.apel = std::chrono::milliseconds(100);
  TestServer server;
  const int port = FreePort();
  ASSERT_FALSE(deschidePort(catre(server.port()), kNicaieri, port, setari_, retea_));
  TestClient client(port);
  // The echo proves that the dial is over; the 300 ms sleep then outlasts its 100 ms deadline
  // three times.
  ASSERT_EQ(client.Exchange("a", 1), "a");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(client.Exchange("b", 1), "b");
}

TEST_F(ForwardingTest, FirstEndClosesBoth) {
  TestServer firehose(Plain(Behaviour::kFirehose));
  TestServer silent(Plain(Behaviour::kSilent));
  const int toFirehose = FreePort(), toSilent = FreePort(), toNothing = FreePort();
  ASSERT_FALSE(deschidePort(catre(firehose.port()), kNicaieri, toFirehose, setari_, retea_));
  ASSERT_FALSE(deschidePort(catre(silent.port()), kNicaieri, toSilent, setari_, retea_));
  ASSERT_FALSE(deschidePort(catre(FreePort()), kNicaieri, toNothing, setari_, retea_));

  {  // The game closing ends the server's connection while the server is still sending.
    TestClient game(toFirehose);
    // Reading 1 MiB first makes sure that the pair is joined and carrying data when the game
    // closes.
    ASSERT_TRUE(game.Read(1 << 20));
  }
  EXPECT_TRUE(firehose.WaitEnded(1));

  // The game ending only its sending direction ends the pair: no half-close.
  TestClient half(toSilent);
  ASSERT_TRUE(half.Send("bye"));
  half.ShutdownSend();
  EXPECT_TRUE(half.WaitClosed());

  // A dial that fails closes the game's connection.
  TestClient refused(toNothing);
  ASSERT_TRUE(refused.connected());
  EXPECT_TRUE(refused.WaitClosed());
}

TEST_F(ForwardingTest, TargetThatIsTheListenerItselfIsNeverDialled) {
  struct Case {
    std::string gazda;
    int dials;
  };
  const Case cases[] = {
      {"127.0.0.1", 0},        {"localhost", 0}, {"0.0.0.0", 0},
      {"::ffff:127.0.0.1", 0}, {"127.0.0.2", 1},  // another address: dialled (and refused)
  };
  for (const auto& c : cases) {
    std::atomic<int> dials = 0;
    const int port = FreePort();
    // The dial function goes to an unused port, so the game's connection closes in every case and
    // only the count tells a refused dial from none. The count rises before that close, so it is
    // final once WaitClosed returns.
    ASSERT_FALSE(deschidePort(catre(FreePort(), &dials), c.gazda, port, setari_, retea_));
    TestClient game(port);
    ASSERT_TRUE(game.connected());
    EXPECT_TRUE(game.WaitClosed()) << c.gazda;
    EXPECT_EQ(dials, c.dials) << c.gazda;
  }
}

TEST_F(ForwardingTest, ClosedForARestartAndOpenedAgain) {
  TestServer server;
  const int port = FreePort();
  ASSERT_FALSE(deschidePort(catre(server.port()), kNicaieri, port, setari_, retea_));
  inchidePorturile();
  {
    // What the new launcher does: listen on the same port, with the same preparation.
    TestServer newLauncher(Plain(Behaviour::kEcho), "127.0.0.1", port);
  }
  // Closed ports stay on the list, so those that earlier tests opened in this process are listened
  // on again too.
  ASSERT_FALSE(redeschidePorturile());
  TestClient client(port);
  EXPECT_EQ(client.Exchange("again", 5), "again");
}

TEST_F(ForwardingTest, DialerAndLoopbackPortFollowTheIdentity) {
  EXPECT_EQ(gameLoopbackPort(30001, setari_), 30001);
  setari_.gameTLSName = "game.example";
  EXPECT_EQ(gameLoopbackPort(30001, setari_), 32001);
  EXPECT_EQ(gameLoopbackPort(30106, setari_), 32106);

  // The dialer looks up a route by the target's port; this message shows that gameDialer chose the
  // TLS dialer, as plain TCP has no routes.
  auto got = DialAndPing(gameDialer(setari_), "127.0.0.1:1234");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "no player TLS route for port 1234");
}

}  // namespace
}  // namespace norva::launcher
