// Connections towards the game server: the byte stream that every dialer returns, the dial
// function type, the plain TCP dialer, and addresses as host-and-port text.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <asio/awaitable.hpp>
#include <asio/buffer.hpp>
#include <asio/ip/tcp.hpp>

#include "base/context.h"
#include "base/error.h"

namespace norva::gametransport {

// An open byte stream. It belongs to the executor it was made on and is used from there
// only; one read and one write may be pending at the same time.
class Conn {
 public:
  virtual ~Conn() = default;
  // Reads what has arrived, at least one byte; 0 once the stream has ended or failed.
  virtual asio::awaitable<std::size_t> ReadSome(asio::mutable_buffer buf) = 0;
  // Writes all of `buf`; false when the stream failed.
  virtual asio::awaitable<bool> WriteAll(asio::const_buffer buf) = 0;
  // Closes the stream at once; pending reads and writes end. Later calls do nothing.
  virtual void Close() = 0;
  // The socket itself when the stream is plain TCP, so that bytes can move between two such
  // streams without passing through the program; null for other streams.
  virtual asio::ip::tcp::socket* TcpSocket() { return nullptr; }
};
using ConnPtr = std::unique_ptr<Conn>;

// A dial function: opens a connection to `address` ("host:port") over `network` (always
// "tcp") on the calling coroutine's executor. The context's deadline and cancellation bound
// the dial, connecting and any handshake, but not the life of the connection it returns.
using suna = std::function<asio::awaitable<Expected<ConnPtr>>(Ctx ctx, std::string network,
                                                              std::string address)>;

// A connected TCP socket as a stream; closing the stream closes the socket.
ConnPtr TcpConn(asio::ip::tcp::socket socket);

// The plain dialer: TCP with the system's defaults, no-delay on.
asio::awaitable<Expected<ConnPtr>> DialTcp(Ctx ctx, std::string network, std::string address);

// Connects a TCP socket to the first address of `address` that answers, bounded by `ctx`.
// Errors read "dial tcp ADDRESS: reason"; a context that ended is the reason, findable.
asio::awaitable<Expected<asio::ip::tcp::socket>> ConnectTcp(Ctx ctx, std::string network,
                                                            std::string address);

// The endpoints of "host:port": an address literal as it is, a name through the system's
// resolver, bounded by `ctx`.
asio::awaitable<Expected<std::vector<asio::ip::tcp::endpoint>>> Resolve(Ctx ctx,
                                                                        std::string address);

// "host:port", with the host in square brackets when it contains ":" (IPv6).
std::string JoinHostPort(std::string_view host, std::string_view port);
// The host (brackets removed) and port of "host:port" or "[host]:port".
Expected<std::pair<std::string, std::string>> SplitHostPort(std::string_view address);

}  // namespace norva::gametransport
