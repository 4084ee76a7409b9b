// The forwarding port against a direct loopback connection, 1 GiB each way, and 500
// forwarded connections held open at once and echoed.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <thread>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>

#include "base/sync.h"
#include "game-transport/testing/test_net.h"
#include "launcher/main/forwarding.h"

namespace {

using asio::ip::tcp;
using namespace norva;
using Seconds = std::chrono::duration<double>;

constexpr std::size_t kGiB = std::size_t(1) << 30;
constexpr std::size_t kChunk = 256 * 1024;
// The game server listens here; the forwarding port on 127.0.0.1 at the same port number.
const auto kServerHost = asio::ip::make_address_v4("127.0.0.2");
const launcher::setariCompilare kSetari = launcher::citesteSetarile();

tcp::endpoint At(asio::ip::address_v4 host, int port) {
  return {host, static_cast<unsigned short>(port)};
}

// A bulk server: per connection, a sink reads everything until the end and reports the
// count; a source writes kGiB and closes. One connection at a time, on its own thread.
class BulkServer {
 public:
  BulkServer(bool sink, int port) : acceptor_(io_, At(kServerHost, port)), sink_(sink) {
    thread_ = std::thread([this] { Serve(); });
  }
  ~BulkServer() {
    std::error_code ignored;
    acceptor_.cancel(ignored);
    ::shutdown(acceptor_.native_handle(), SHUT_RDWR);  // wakes the blocking accept
    thread_.join();
  }
  // What the sink received on its last connection, once that ended.
  std::size_t Received() { return received_.Receive().value_or(0); }

 private:
  void Serve() {
    std::vector<char> buf(kChunk, 's');
    for (;;) {
      std::error_code ec;
      tcp::socket socket(io_);
      acceptor_.accept(socket, ec);
      if (ec) return;
      std::size_t total = 0;
      if (sink_) {
        while (std::size_t n = socket.read_some(asio::buffer(buf), ec)) total += n;
        received_.Send(total);
      } else {
        for (; total < kGiB && !ec; total += kChunk) asio::write(socket, asio::buffer(buf), ec);
      }
    }
  }

  asio::io_context io_;
  tcp::acceptor acceptor_;
  bool sink_;
  Channel<std::size_t> received_{1};
  std::thread thread_;
};

// Moves kGiB through a connection to `to`: sends it (until the sink has it all) or reads it.
Seconds Transfer(const tcp::endpoint& to, bool upload, BulkServer& server) {
  asio::io_context io;
  tcp::socket socket(io);
  socket.connect(to);
  std::vector<char> buf(kChunk, 'c');
  const auto start = std::chrono::steady_clock::now();
  std::size_t moved = 0;
  std::error_code ec;
  if (upload) {
    for (; moved < kGiB; moved += kChunk) asio::write(socket, asio::buffer(buf));
    socket.shutdown(tcp::socket::shutdown_send);
    moved = server.Received();
  } else {
    while (moved < kGiB && !ec) moved += socket.read_some(asio::buffer(buf), ec);
  }
  if (moved != kGiB) throw std::runtime_error("the transfer lost bytes");
  return std::chrono::steady_clock::now() - start;
}

void Bulk(benchmark::State& state, bool upload) {
  const int port = gametransport::testing::FreePort();
  BulkServer server(upload, port);
  if (Error err = launcher::deschidePort(launcher::gameDialer(kSetari), kServerHost.to_string(),
                                         port, kSetari)) {
    state.SkipWithError(err.Message().c_str());
    return;
  }
  Seconds direct{}, forwarded{};
  for (auto _ : state) {
    const Seconds d = Transfer(At(kServerHost, port), upload, server);
    const Seconds f = Transfer(At(asio::ip::address_v4::loopback(), port), upload, server);
    direct += d;
    forwarded += f;
    state.SetIterationTime(f.count());
  }
  const double gib = static_cast<double>(state.iterations());
  state.counters["direct_GiB/s"] = gib / direct.count();
  state.counters["forwarded_GiB/s"] = gib / forwarded.count();
  state.counters["forwarded/direct"] = direct.count() / forwarded.count();
}

void BM_Upload(benchmark::State& state) {
  Bulk(state, true);
}
void BM_Download(benchmark::State& state) {
  Bulk(state, false);
}
BENCHMARK(BM_Upload)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Download)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// 500 connections opened through one forwarding port and all held open, then every one
// echoes 64 KiB at the same time; counts the bytes that did not come back intact.
void BM_ConcurrentEcho(benchmark::State& state) {
  constexpr int kConnections = 500;
  constexpr std::size_t kBytes = 64 * 1024;
  const int port = gametransport::testing::FreePort();
  gametransport::testing::TestServer echo({}, kServerHost.to_string(), port);
  if (Error err = launcher::deschidePort(launcher::gameDialer(kSetari), kServerHost.to_string(),
                                         port, kSetari)) {
    state.SkipWithError(err.Message().c_str());
    return;
  }
  std::string message(kBytes, '\0');
  for (std::size_t i = 0; i < kBytes; ++i) message[i] = static_cast<char>(i * 131 + 7);
  std::int64_t lost = 0;
  for (auto _ : state) {
    asio::io_context io;
    std::vector<tcp::socket> sockets;
    for (int i = 0; i < kConnections; ++i) {
      sockets.emplace_back(io).connect(At(asio::ip::address_v4::loopback(), port));
    }
    std::vector<std::string> back(kConnections, std::string(kBytes, '\0'));
    for (int i = 0; i < kConnections; ++i) {
      asio::async_write(sockets[i], asio::buffer(message), [](std::error_code, std::size_t) {});
      asio::async_read(sockets[i], asio::buffer(back[i]), [](std::error_code, std::size_t) {});
    }
    io.run();
    for (const auto& b : back) {
      for (std::size_t i = 0; i < kBytes; ++i) lost += b[i] != message[i];
    }
  }
  state.counters["connections"] = kConnections;
  state.counters["lost_bytes"] = static_cast<double>(lost);
}
BENCHMARK(BM_ConcurrentEcho)->Unit(benchmark::kMillisecond)->Iterations(3);

// Four descriptors per forwarded connection in this one process: client, accepted, dialled,
// and the echo server's.
void RaiseDescriptorLimit() {
  rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

}  // namespace

int main(int argc, char** argv) {
  RaiseDescriptorLimit();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
