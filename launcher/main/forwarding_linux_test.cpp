// A forwarding port through a moment without free descriptors, made with the process's own
// descriptor limit.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "game-transport/testing/test_net.h"
#include "launcher/main/forwarding.h"
#include "launcher/main/settings.h"
#include "launcher/testing/plain_settings.h"

namespace norva::launcher {
namespace {

using namespace std::chrono_literals;
using namespace gametransport::testing;

bool connectTo(int socket, int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

// Sends a line through `socket` and reads it back within 10 s.
bool echoes(int socket) {
  const std::string line = "salut\n";
  if (::send(socket, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size()))
    return false;
  std::string back;
  while (back.size() < line.size()) {
    pollfd ready{socket, POLLIN, 0};
    if (::poll(&ready, 1, 10'000) != 1) return false;
    char buf[16];
    const ssize_t n = ::recv(socket, buf, sizeof buf, 0);
    if (n <= 0) return false;
    back.append(buf, static_cast<std::size_t>(n));
  }
  return back == line;
}

TEST(ForwardingLinux, KeepsServingAfterTheProcessRanOutOfDescriptors) {
  const setariCompilare setari = PlainSettings();
  const optiuniRetea retea{.pauzaAcceptare = 5ms};
  const int port = FreePort();
  TestServer server(Plain(Behaviour::kEcho), "127.0.0.2", port);
  ASSERT_FALSE(deschidePort(gameDialer(setari), "127.0.0.2", port, setari, retea));
  // Both servers accept before the limit: an accept that starts meanwhile fails even with no
  // connection waiting, and the test server would stop serving.
  const int before = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_TRUE(connectTo(before, port));
  ASSERT_TRUE(echoes(before));
  // Made before the limit, so that connecting takes no new descriptor.
  const int during = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int after = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(during, 0);
  ASSERT_GE(after, 0);

  rlimit saved;
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit tight = saved;
  tight.rlim_cur = static_cast<rlim_t>(after) + 16;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  std::vector<int> filler;
  for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) filler.push_back(fd);
  const bool connected = connectTo(during, port);
  // Long enough for the listener to meet the limit several times.
  std::this_thread::sleep_for(20 * retea.pauzaAcceptare);
  for (int fd : filler) ::close(fd);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);

  ASSERT_TRUE(connected);
  EXPECT_TRUE(echoes(during)) << "the connection that came while no descriptor was free";
  ASSERT_TRUE(connectTo(after, port));
  EXPECT_TRUE(echoes(after)) << "a later connection";
  ::close(before);
  ::close(during);
  ::close(after);
  inchidePorturile();
}

}  // namespace
}  // namespace norva::launcher
