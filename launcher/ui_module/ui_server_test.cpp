/*
 * Exercises the page server over real loopback sockets. Each test starts its own server, which
 * then runs until the process ends, and takes the returned URL apart with `split` to learn the
 * host, port and random prefix. Ordinary requests go through an HTTP client; malformed, partial or
 * slow ones are written to raw sockets, where `readToTheEnd` tells a closed connection from one
 * still open. The limits in `optiuniServerUI` are lowered where a test needs to reach them
 * quickly.
 */
#include "launcher/ui_module/ui_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include <httplib.h>
#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>

#include "launcher/ui_module/ui_files.h"

namespace norva::launcher {
namespace {

struct Address {
  std::string host_port, prefix;
};

Address split(const std::string& url) {
  const auto after_scheme = url.substr(std::string("http://").size());
  const auto slash = after_scheme.find('/');
  const auto prefix_end = after_scheme.find('/', slash + 1);
  return {after_scheme.substr(0, slash), after_scheme.substr(slash, prefix_end - slash + 1)};
}

TEST(ServesteUI, OnlyTheRandomPrefixFindsThePage) {
  auto url = servesteUI({{"index.html", "<html>"}, {"img/a.png", "PNG"}});
  ASSERT_TRUE(url) << url.error().Message();
  const Address a = split(*url);
  EXPECT_TRUE(a.host_port.starts_with("127.0.0.1:"));
  // 12 random bytes make 24 hex digits, plus the leading and trailing slash.
  ASSERT_EQ(a.prefix.size(), 26u);
  EXPECT_EQ(*url, "http://" + a.host_port + a.prefix + "index.html");

  httplib::Client client("http://" + a.host_port);
  struct Case {
    std::string path;
    int status;
    std::string type;
  };
  // The server looks up what follows the prefix as an exact key of the tree and does not resolve
  // "..", so "img/../index.html" is not found even though "index.html" exists.
  const Case cases[] = {
      {a.prefix + "index.html", 200, "text/html; charset=utf-8"},
      {a.prefix + "img/a.png", 200, "image/png"},
      {a.prefix + "img/../index.html", 404, ""},
      {a.prefix + "missing.js", 404, ""},
      {"/", 404, ""},
      {"/index.html", 404, ""},
      {"/000000000000000000000000/index.html", 404, ""},
  };
  for (const auto& c : cases) {
    auto res = client.Get(c.path);
    ASSERT_TRUE(res) << c.path;
    EXPECT_EQ(res->status, c.status) << c.path;
    if (c.status == 200) {
      EXPECT_EQ(res->get_header_value("Content-Type"), c.type);
    }
  }

  // The first server is still listening, so the second must get a different port as well as a new
  // prefix.
  const Address b = split(servesteUI({{"index.html", "x"}}).value());
  EXPECT_NE(a.host_port, b.host_port);
  EXPECT_NE(a.prefix, b.prefix);
}

using asio::ip::tcp;
using namespace std::chrono_literals;

int portOf(const Address& a) {
  return std::stoi(a.host_port.substr(a.host_port.find(':') + 1));
}

tcp::endpoint endpointOf(const Address& a) {
  return {asio::ip::address_v4::loopback(), static_cast<unsigned short>(portOf(a))};
}

// What the server sends on `socket` until it closes the connection; nothing when it has not
// closed it within 5 s.
std::optional<std::string> readToTheEnd(asio::io_context& io, tcp::socket& socket) {
  std::string answer;
  bool ended = false;
  // With no completion condition the read goes on until an error, normally end of stream. The
  // handler ignores which error it was, so a reset connection also counts as ended.
  asio::async_read(socket, asio::dynamic_buffer(answer),
                   [&](std::error_code, std::size_t) { ended = true; });
  // A context that has run out of work stays stopped, and `run_for` would return at once without
  // this. Tests may pass the same `io` more than once.
  io.restart();
  io.run_for(5s);
  // No value means still open after the wait; an empty string means closed without a single byte
  // sent.
  if (!ended) return std::nullopt;
  return answer;
}

// Sends `request` on a connection of its own and returns what the server answered until it
// closed the connection.
std::optional<std::string> sendRaw(const Address& a, std::string_view request) {
  asio::io_context io;
  tcp::socket socket(io);
  socket.connect(endpointOf(a));
  asio::write(socket, asio::buffer(request));
  return readToTheEnd(io, socket);
}

std::string statusLine(const std::string& answer) {
  return answer.substr(0, answer.find("\r\n"));
}

TEST(ServesteUI, AnswersOnlyRequestsForItsOwnHost) {
  const Address a = split(servesteUI({{"index.html", "<html>"}}).value());
  const std::string own = "Host: " + a.host_port + "\r\n";
  const std::string port = a.host_port.substr(a.host_port.find(':'));
  // Each head stops after a complete header line, so the loop can add the last header and the
  // empty line. "%69" decodes to "i" and the query is cut off, so that case finds "index.html". A
  // second Host header is refused even when the first is right, and a request line without a
  // version is malformed.
  const std::pair<std::string, std::string> cases[] = {
      {"GET " + a.prefix + "index.html HTTP/1.1\r\n" + own, "HTTP/1.1 200 OK"},
      {"GET " + a.prefix + "%69ndex.html?demo HTTP/1.1\r\n" + own, "HTTP/1.1 200 OK"},
      {"GET " + a.prefix + "index.html HTTP/1.1\r\nHost: localhost" + port + "\r\n",
       "HTTP/1.1 404 Not Found"},
      {"GET " + a.prefix + "index.html HTTP/1.1\r\nHost: 127.0.0.1\r\n", "HTTP/1.1 404 Not Found"},
      {"GET " + a.prefix + "index.html HTTP/1.1\r\nHost: norva.example" + port + "\r\n",
       "HTTP/1.1 404 Not Found"},
      {"GET " + a.prefix + "index.html HTTP/1.1\r\n", "HTTP/1.1 404 Not Found"},
      {"GET " + a.prefix + "index.html HTTP/1.1\r\n" + own + "Host: norva.example\r\n",
       "HTTP/1.1 404 Not Found"},
      {"POST " + a.prefix + "index.html HTTP/1.1\r\n" + own, "HTTP/1.1 404 Not Found"},
      {"GET " + a.prefix + "index.html\r\n" + own, "HTTP/1.1 404 Not Found"},
  };
  for (const auto& [head, status] : cases) {
    // Asking to close lets `sendRaw` return as soon as the answer is complete. A timeout becomes
    // an empty string, which fails the status comparison.
    const std::string answer = sendRaw(a, head + "Connection: close\r\n\r\n").value_or("");
    EXPECT_EQ(statusLine(answer), status) << head;
    if (status.ends_with("200 OK")) {
      EXPECT_TRUE(answer.ends_with("\r\n\r\n<html>")) << head;
    }
  }
}

TEST(ServesteUI, KeepsAConnectionForTheNextRequest) {
  const Address a = split(servesteUI({{"index.html", "<html>"}, {"app.js", "go()"}}).value());
  httplib::Client client("http://" + a.host_port);
  client.set_keep_alive(true);
  int accepted = 0;
  // The client runs this callback for each socket it opens, so a count of one at the end shows
  // that all three requests shared a connection.
  client.set_socket_options([&](auto) { ++accepted; });
  for (const char* file : {"index.html", "app.js", "index.html"}) {
    auto res = client.Get(a.prefix + file);
    ASSERT_TRUE(res) << file;
    EXPECT_EQ(res->status, 200) << file;
  }
  EXPECT_EQ(accepted, 1);
}

// Connections that never finish their request head: idle ones, or hostile ones.
std::vector<tcp::socket> openSlowConnections(asio::io_context& io, const Address& a, int count) {
  std::vector<tcp::socket> slow;
  for (int i = 0; i < count; ++i) {
    // The connections last only as long as these sockets, so the caller must keep the returned
    // vector alive.
    slow.emplace_back(io).connect(endpointOf(a));
    // Stops inside the Host value, so the empty line that ends a head never arrives and the server
    // goes on waiting.
    asio::write(slow.back(), asio::buffer("GET " + a.prefix + "index.html HTTP/1.1\r\nHost: "));
  }
  return slow;
}

TEST(ServesteUI, SlowConnectionsDoNotKeepThePageFromLoading) {
  const Address a = split(servesteUI({{"index.html", "<html>"}, {"app.js", "go()"}}).value());
  asio::io_context io;
  // 40 is more than the default limit of 32, so every place is taken by a waiting connection when
  // the client arrives.
  const auto slow = openSlowConnections(io, a, 40);
  httplib::Client client("http://" + a.host_port);
  // Both timeouts are shorter than the default 5 s allowed for a head, so the page has to load by
  // displacing a slow connection, not by waiting for one to expire.
  client.set_connection_timeout(2s);
  client.set_read_timeout(2s);
  for (const char* file : {"index.html", "app.js"}) {
    auto res = client.Get(a.prefix + file);
    ASSERT_TRUE(res) << file << ": " << httplib::to_string(res.error());
    EXPECT_EQ(res->status, 200) << file;
  }
}

TEST(ServesteUI, ANewConnectionTakesThePlaceOfTheOneThatWaitedLongest) {
  const Address a = split(servesteUI({{"index.html", "<html>"}}, {.conexiuni = 2}).value());
  asio::io_context io;
  // Opened in order, so `idle[0]` has waited longest and is the one to go when a third connection
  // comes.
  auto idle = openSlowConnections(io, a, 2);
  const std::string get = "GET " + a.prefix + "index.html HTTP/1.1\r\nHost: " + a.host_port +
                          "\r\nConnection: close\r\n\r\n";
  EXPECT_EQ(statusLine(sendRaw(a, get).value_or("")), "HTTP/1.1 200 OK");
  // An empty string, not a missing value: the server closed this connection and sent nothing on
  // it.
  EXPECT_EQ(readToTheEnd(io, idle[0]), "");
  // The younger one is still held.
  idle[1].non_blocking(true);
  char byte;
  std::error_code ec;
  // An open connection with no data reports `would_block`, while a closed one would report end of
  // stream. Non-blocking mode keeps the read from hanging in the expected case.
  idle[1].read_some(asio::buffer(&byte, 1), ec);
  EXPECT_EQ(ec, asio::error::would_block) << ec.message();
}

// Writes `bytes` one at a time, 10 ms apart, and returns how many went out before the
// server had closed the connection.
std::size_t trickle(tcp::socket& socket, std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    std::error_code ec;
    asio::write(socket, asio::buffer(bytes.substr(i, 1)), ec);
    // A write just after the server closes can still succeed, with the error showing on a later
    // one. The count is therefore approximate, and the caller only compares it with the full
    // length.
    if (ec) return i;
    std::this_thread::sleep_for(10ms);
  }
  return bytes.size();
}

TEST(ServesteUI, ARequestHeadMustArriveWholeInTime) {
  const Address a = split(
      servesteUI({{"index.html", "<html>"}}, {.timpAntete = 200ms, .marimeAntete = 4096}).value());
  asio::io_context io;
  // A head that keeps coming, a byte at a time, is cut off all the same: this one would
  // take 20 s.
  tcp::socket trickling(io);
  trickling.connect(endpointOf(a));
  // These 2005 bytes stay below the 4096 limit, so only the 200 ms timer can end the connection.
  // That timer covers the whole head and is not restarted by each byte.
  const std::string slowHead = "GET /" + std::string(2000, 'a');
  EXPECT_LT(trickle(trickling, slowHead), slowHead.size());
  // One that grows past the size a head may have is closed without an answer.
  const std::string large = "GET " + a.prefix + "index.html HTTP/1.1\r\nHost: " + a.host_port +
                            "\r\nX-Filler: " + std::string(5000, 'x') + "\r\n\r\n";
  // The 5000 filler bytes alone exceed the 4096 limit. The server drops the connection without
  // even a 404, since it never got a complete head to answer.
  EXPECT_EQ(sendRaw(a, large), "");
}

TEST(ServesteUI, NoOtherSocketCanShareThePort) {
  const Address a = split(servesteUI({{"index.html", "<html>"}}).value());
  asio::io_context io;
  tcp::acceptor second(io);
  second.open(tcp::v4());
#ifdef SO_REUSEPORT
  // Asks for port sharing as openly as the platform allows; the option is not defined everywhere,
  // hence the guard. The bind below must fail even so.
  second.set_option(asio::detail::socket_option::boolean<SOL_SOCKET, SO_REUSEPORT>(true));
#endif
  // On Windows this option can let a socket bind a port already in use unless its holder claimed
  // it exclusively, so it is set to make the check strict there too.
  second.set_option(tcp::acceptor::reuse_address(true));
  std::error_code ec;
  second.bind(endpointOf(a), ec);
  EXPECT_TRUE(ec);
}

TEST(ServesteUI, TheEmbeddedTreeHoldsThePage) {
  const auto tree = uiFS();
  // A sample of the page's files, including nested paths, to show that the embedded keys are
  // relative and use forward slashes.
  for (const char* f : {"index.html", "app.js", "launcher.css", "components.css",
                        "fonts/cinzel.woff2", "img/bg.jpg"}) {
    ASSERT_TRUE(tree.contains(f)) << f;
    EXPECT_FALSE(tree.at(f).empty()) << f;
  }
  EXPECT_TRUE(tree.at("index.html").find("<html") != std::string_view::npos);
}

}  // namespace
}  // namespace norva::launcher
