// Progress while chunks arrive: the reports follow the bytes the server sends, also while
// the chunks of one large file are fetched ahead of its assembly.
#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "base/testing/temp_dir.h"
#include "depot/store.h"
#include "depot/testing/files.h"
#include "depot/update.h"
#include "net/testing/http_server.h"
#include "tools/testing/store.h"

namespace norva::depot {
namespace {

using namespace std::chrono_literals;

using testing::KiB;

// Serves the store's chunk objects at a bounded rate shared by every connection, and counts
// each piece of a body as sent just before it goes to the socket.
class RateLimitedStore {
 public:
  RateLimitedStore(Path root, std::int64_t bytesPerSecond)
      : root_(std::move(root)), rate_(bytesPerSecond) {
    server_.http.new_task_queue = [] { return new httplib::ThreadPool(16); };
    server_.http.Get("/(.*)", [this](const httplib::Request& req, httplib::Response& res) {
      auto body = ReadFile(root_ / PathFromUtf8(req.matches[1].str()));
      if (!body) {
        res.status = 404;
        return;
      }
      auto shared = std::make_shared<std::string>(std::move(*body));
      res.set_content_provider(
          shared->size(), "application/octet-stream",
          [this, shared](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            const std::size_t n = std::min<std::size_t>(length, 16 * KiB);
            pace(static_cast<std::int64_t>(n));
            sent_ += static_cast<std::int64_t>(n);
            return sink.write(shared->data() + offset, n);
          });
    });
    server_.start();
  }

  std::shared_ptr<Fetcher> fetch() const {
    auto http = std::make_shared<HTTP>();
    http->Base = server_.url();
    http->Client = std::make_shared<net::HttpClient>();
    return http;
  }
  std::int64_t Sent() const { return sent_; }

 private:
  // Waits until the run-wide budget has room for `n` more bytes.
  void pace(std::int64_t n) {
    Clock::time_point due;
    {
      std::lock_guard lock(mu_);
      if (booked_ == 0) start_ = Clock::now();
      booked_ += n;
      due = start_ + std::chrono::duration_cast<Clock::duration>(
                         std::chrono::duration<double>(static_cast<double>(booked_) / rate_));
    }
    std::this_thread::sleep_until(due);
  }

  Path root_;
  double rate_;
  net::testing::TestHttpServer server_;
  std::mutex mu_;
  Clock::time_point start_;
  std::int64_t booked_ = 0;
  std::atomic<std::int64_t> sent_{0};
};

class ProgressTest : public ::testing::Test {
 protected:
  tools::testing::Store store_;
  TempDir game_;
};

TEST_F(ProgressTest, ReportsFollowTheBytesOfAdvanceDownloads) {
  // One large file: every chunk is fetched ahead, before anything is written.
  const tools::testing::Release r =
      store_.Publish({{"game.pak", testing::Bytes(6144 * KiB, 31)}}, "v1");
  const auto& chunks = r.man.Files[0].Chunks;
  ASSERT_GE(chunks.size(), 6u);
  std::int64_t total = 0, largest = 0;
  for (const Chunk& c : chunks) {
    total += c.CSize;
    largest = std::max(largest, c.CSize);
  }
  RateLimitedStore server(store_.root(), 24 << 20);

  struct seen {
    std::int64_t got, sent;
  };
  std::vector<seen> reports;
  Options o;
  o.Dir = PathToUtf8(game_.path());
  o.Fetch = server.fetch();
  o.Parallel = 2;
  o.ManifestRaw = r.raw;
  // Every report that the rule lets through is sent: none is lost to timing.
  o.DownloadReportInterval = 0ms;
  o.Progress = [&](const Progress& p) {
    if (p.Phase == kDownloading) reports.push_back({p.BytesGot, server.Sent()});
  };
  auto res = Update(Background(), r.man, o);
  ASSERT_TRUE(res) << res.error().Message();
  ASSERT_EQ(res->Downloaded, total);

  int whileSending = 0;
  for (const seen& s : reports) {
    // Never ahead of the server, and behind it by at most the downloads in flight.
    EXPECT_LE(s.got, s.sent);
    EXPECT_LE(s.sent - s.got, o.Parallel * largest) << "got " << s.got << " of " << s.sent;
    if (s.sent < total) ++whileSending;
  }
  // Each completed download reports before its task asks for the next chunk.
  EXPECT_GE(whileSending, static_cast<int>(chunks.size()) - o.Parallel)
      << reports.size() << " downloading reports in all";
}

}  // namespace
}  // namespace norva::depot
