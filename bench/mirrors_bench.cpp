// A fresh install through the patch base and two mirrors on loopback, each server capped
// at a total rate for all its connections together (as a CDN region or an uplink is, and
// unlike nginx's limit_rate, which caps each request):
//   BM_Mirrors/0  all three at R: the install should reach 0.8 x 3R;
//   BM_Mirrors/1  one mirror at R/10: it should get a small share, not a third, and the
//                 install reach 0.8 x 2.1R;
//   BM_Mirrors/2  the patch base at R/10, the mirrors at R: the same.
// R is NORVA_BENCH_RATE_MIB (MiB/s, default 20); the release is 192 MiB of incompressible
// data in four files.
#include <benchmark/benchmark.h>

#include <httplib.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "base/files.h"
#include "base/testing/temp_dir.h"
#include "depot/mirrors.h"
#include "depot/store.h"
#include "depot/update.h"
#include "tools/publish.h"
#include "tools/store_reader.h"

namespace norva::depot {
namespace {

constexpr double kMiB = 1024 * 1024;
constexpr std::size_t kSlice = 16 * 1024;

double rateR() {
  const char* text = std::getenv("NORVA_BENCH_RATE_MIB");
  return (text ? std::atof(text) : 20.0) * kMiB;
}

// Paces the bytes a server sends, over all its connections together: each slice starts
// when the ones before it, whichever connection sent them, have had their time.
class totalRate {
 public:
  explicit totalRate(double bytesPerSecond) : perByte_(1.0 / bytesPerSecond) {}
  void take(std::size_t n) {
    Clock::time_point at;
    {
      std::lock_guard lock(mu_);
      // A token bucket of 100 ms: a slice that a busy machine woke late is made up for,
      // but idle time is not saved up for a longer burst.
      const auto earliest = Clock::now() - std::chrono::milliseconds(100);
      if (next_ < earliest) next_ = earliest;
      at = next_;
      next_ += std::chrono::duration_cast<Clock::duration>(
          std::chrono::duration<double>(perByte_ * static_cast<double>(n)));
    }
    std::this_thread::sleep_until(at);
  }

 private:
  const double perByte_;
  std::mutex mu_;
  Clock::time_point next_;
};

// A store's files, held in memory, served at a total rate from a loopback address.
class throttledStore {
 public:
  throttledStore(const std::map<std::string, std::string>& files, const std::string& host,
                 double rate)
      : files_(files), rate_(rate) {
    server_.Get(R"(/v2/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
      const auto it = files_.find(req.matches[1]);
      if (it == files_.end()) {
        res.status = 404;
        return;
      }
      const std::string& body = it->second;
      res.set_content_provider(
          body.size(), "application/octet-stream",
          [this, &body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            const std::size_t n = std::min(length, kSlice);
            rate_.take(n);
            return sink.write(body.data() + offset, n);
          });
    });
    port_ = server_.bind_to_any_port(host);
    url_ = "http://" + host + ":" + std::to_string(port_) + "/v2";
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~throttledStore() {
    server_.stop();
    thread_.join();
  }
  const std::string& url() const { return url_; }

 private:
  const std::map<std::string, std::string>& files_;
  totalRate rate_;
  httplib::Server server_;
  int port_ = 0;
  std::string url_;
  std::thread thread_;
};

// The release, published once for every run.
struct release {
  TempDir dir;
  Manifest manifest;
  std::map<std::string, std::string> files;  // the store's files by relative path
  std::int64_t storeBytes = 0;

  release() {
    std::mt19937_64 random(7);
    for (int i = 0; i < 4; ++i) {
      std::string data(48 << 20, '\0');
      for (std::size_t k = 0; k + 8 <= data.size(); k += 8) {
        const std::uint64_t v = random();
        std::memcpy(data.data() + k, &v, 8);
      }
      (void)WriteFileAtomically(dir.path() / "src" / ("pack" + std::to_string(i) + ".bin"), data);
    }
    tools::PublishOptions o;
    o.src = dir.path() / "src";
    o.store = dir.path() / "store";
    o.version = "20260301-000001";
    o.buildId = "bench";
    o.level = 1;
    auto published = tools::Publish(o, tools::ReleaseKey::Generate().value());
    if (!published) throw std::runtime_error(published.error().Message());
    manifest = tools::ReadRelease(o.store, o.version).value();
    for (const File& f : manifest.Files) {
      for (const Chunk& c : f.Chunks) {
        const std::string rel = ChunkPath(c.ID);
        if (files.contains(rel)) continue;
        files[rel] = ReadFile(o.store / PathFromUtf8(rel)).value();
        storeBytes += c.CSize;
      }
    }
  }
};

release& theRelease() {
  static release r;
  return r;
}

void BM_Mirrors(benchmark::State& state) {
  release& r = theRelease();
  const double R = rateR();
  const int slow = static_cast<int>(state.range(0));  // 0: none, 1: a mirror, 2: the patch base
  throttledStore patch(r.files, "127.0.0.1", slow == 2 ? R / 10 : R);
  throttledStore m1(r.files, "127.0.0.2", R);
  throttledStore m2(r.files, "127.0.0.3", slow == 1 ? R / 10 : R);
  const double ideal = slow == 0 ? 3 * R : 2.1 * R;
  for (auto _ : state) {
    TempDir game;
    HTTP base;
    base.Base = patch.url();
    base.Client =
        std::make_shared<net::HttpClient>(net::HttpClientOptions{.proxyFromEnvironment = false});
    auto mirrors = std::make_shared<Mirrors>(base, std::vector<std::string>{m1.url(), m2.url()});
    Options o;
    o.Dir = PathToUtf8(game.path());
    o.Fetch = mirrors;
    const auto start = Clock::now();
    auto res = Update(Background(), r.manifest, o);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!res) return state.SkipWithError(res.error().Message().c_str());
    state.SetIterationTime(seconds);
    const double speed = static_cast<double>(res->Downloaded) / seconds;
    state.counters["MiB/s"] = speed / kMiB;
    state.counters["R_MiB/s"] = R / kMiB;
    state.counters["x_ideal"] = speed / ideal;  // the target is 0.8
    const auto bases = mirrors->Bases();
    for (std::size_t i = 0; i < bases.size(); ++i) {
      state.counters["share" + std::to_string(i)] =
          static_cast<double>(bases[i].received) / static_cast<double>(res->Downloaded);
    }
  }
}
BENCHMARK(BM_Mirrors)->DenseRange(0, 2)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();

}  // namespace
}  // namespace norva::depot

BENCHMARK_MAIN();
