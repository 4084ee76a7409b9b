// Internal to the dialers: a Conn over an Asio stream, a TCP socket or TLS over one.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "game-transport/conn.h"

namespace norva::gametransport {

// The completion token of the dialers' awaits: an operation's error comes back as a value
// beside its result instead of as an exception.
inline constexpr auto kTuple = asio::experimental::as_tuple(asio::use_awaitable);

template <typename Stream>
class StreamConn : public Conn {
 public:
  // `keep` is what the stream relies on (a TLS context), kept alive as long as the stream.
  template <typename... Args>
  explicit StreamConn(std::shared_ptr<void> keep, Args&&... stream_args)
      : keep_(std::move(keep)), stream_(std::forward<Args>(stream_args)...) {}

  Stream& stream() { return stream_; }

  asio::awaitable<std::size_t> ReadSome(asio::mutable_buffer buf) override {
    auto [ec, n] = co_await stream_.async_read_some(buf, kTuple);
    co_return ec ? 0 : n;
  }

  asio::awaitable<bool> WriteAll(asio::const_buffer buf) override {
    auto [ec, n] = co_await asio::async_write(stream_, buf, kTuple);
    co_return !ec;
  }

  void Close() override {
    std::error_code ignored;
    stream_.lowest_layer().close(ignored);
  }

  asio::ip::tcp::socket* TcpSocket() override {
    if constexpr (std::is_same_v<Stream, asio::ip::tcp::socket>) {
      return &stream_;
    } else {
      return nullptr;
    }
  }

 private:
  std::shared_ptr<void> keep_;
  Stream stream_;
};

}  // namespace norva::gametransport
