// What a hostile patch server can make the launcher hold: each case runs in a child process
// against a server on 127.0.0.1 that answers endlessly, hugely, deeply nested or with
// compression bombs, and the child's peak memory above what it held at its start must stay
// under the case's bound.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "depot/errors.h"
#include "depot/http.h"
#include "depot/manifest.h"
#include "depot/mirrors.h"
#include "depot/pointer.h"
#include "launcher/actualizare_depot/starea.h"
#include "net/testing/http_server.h"

namespace norva {
namespace {

constexpr std::size_t kMiB = 1024 * 1024;

// A body made of a head, `count` repetitions of `piece`, and a tail.
struct Repeated {
  std::string head, piece, tail;
  std::size_t count = 0;
  // The body is the only part that repeats, so the length is known without building the text;
  // serveRepeated announces it before sending.
  std::size_t size() const { return head.size() + piece.size() * count + tail.size(); }
};

// The same bytes as one gzip stream, compressed piece by piece.
std::string gzipRepeated(const Repeated& r) {
  z_stream zs{};
  // Adding 16 to the window bits of 15 makes zlib write a gzip header and trailer around the
  // deflate data.
  deflateInit2(&zs, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
  std::string out;
  char buf[1 << 16];
  const auto feed = [&](std::string_view in, int flush) {
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    zs.avail_in = static_cast<uInt>(in.size());
    // A full output buffer can mean that deflate has more to write, so the loop repeats until a
    // call leaves room. By then the input is consumed and, with Z_FINISH, the trailer is written.
    do {
      zs.next_out = reinterpret_cast<Bytef*>(buf);
      zs.avail_out = sizeof buf;
      deflate(&zs, flush);
      out.append(buf, sizeof buf - zs.avail_out);
    } while (zs.avail_out == 0);
  };
  feed(r.head, Z_NO_FLUSH);
  std::string block;
  // Pieces go in by blocks of 4096, so the whole text is never in memory. With 83,000,000 pieces
  // that is 20,263 full blocks and a last one of 2,752.
  for (std::size_t i = 0; i < 4096; ++i) block += r.piece;
  for (std::size_t left = r.count; left > 0;) {
    const std::size_t n = std::min<std::size_t>(left, 4096);
    feed(std::string_view(block).substr(0, n * r.piece.size()), Z_NO_FLUSH);
    left -= n;
  }
  // This call must come last and is needed even for an empty tail, because Z_FINISH ends the
  // stream.
  feed(r.tail, Z_FINISH);
  deflateEnd(&zs);
  return out;
}

// Serves `r` with its length known, produced as it is sent.
void serveRepeated(httplib::Response& res, Repeated r) {
  // The provider runs after the handler has returned, so it holds its own copy of r.
  res.set_content_provider(r.size(), "application/octet-stream",
                           [r](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                             const std::size_t bodyEnd = r.size() - r.tail.size();
                             // One call makes at most 64 KiB, however much is asked for; the next
                             // call continues at the advanced offset.
                             std::string block(std::min<std::size_t>(length, 64 * 1024), '\0');
                             for (std::size_t i = 0; i < block.size(); ++i) {
                               const std::size_t at = offset + i;
                               // Each byte is computed from its position alone. With the 11-byte
                               // head of emptyNews and its piece ",{}", position 12 gives (12 -
                               // 11) % 3 = 1, the "{".
                               block[i] = at < r.head.size() ? r.head[at]
                                          : at < bodyEnd
                                              ? r.piece[(at - r.head.size()) % r.piece.size()]
                                              : r.tail[at - bodyEnd];
                             }
                             return sink.write(block.data(), block.size());
                           });
}

// Sends zeros until the client goes away.
void serveEndless(httplib::Response& res) {
  res.set_chunked_content_provider("application/octet-stream",
                                   [](std::size_t, httplib::DataSink& sink) {
                                     static const std::string zeros(64 * 1024, '\0');
                                     // A failed write returns false, which ends the response;
                                     // nothing else here stops it.
                                     return sink.write(zeros.data(), zeros.size());
                                   });
}

std::int64_t residentKiB() {
  std::ifstream statm("/proc/self/statm");
  std::int64_t size = 0, resident = 0;
  statm >> size >> resident;
  // statm counts pages, so 5,000 pages of 4 KiB become 20,000 KiB. That is the unit in which Linux
  // reports ru_maxrss, and peakMiBInChild subtracts the two.
  return resident * sysconf(_SC_PAGESIZE) / 1024;
}

// Runs `work` in a child process; the child's peak resident memory above its resident
// memory at the start, in MiB, or -1 when the child failed. `work` returns false when the
// outcome is not the expected one.
double peakMiBInChild(const std::function<bool()>& work) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  // fork copies just the calling thread. The server's threads stay in the parent, so the memory
  // they use while answering does not count towards the child's peak.
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    alarm(120);  // a stuck child fails the case instead of the whole run
    const std::int64_t start = residentKiB();
    const bool ok = work();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double mib = ok ? static_cast<double>(usage.ru_maxrss - start) / 1024 : -1;
    (void)!write(fds[1], &mib, sizeof mib);
    // _exit skips the destructors and exit handlers that the child inherited from the test
    // process.
    _exit(0);
  }
  // The parent's copy of the write end must be closed before the read; otherwise a child that dies
  // without writing would leave the read waiting forever.
  close(fds[1]);
  double mib = -1;
  // A child killed by the alarm or a crash writes nothing, so the read returns 0 bytes and the
  // result stays a failure.
  if (read(fds[0], &mib, sizeof mib) != sizeof mib) mib = -1;
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return mib;
}

std::string manifestOf(const Repeated& json) {
  return gzipRepeated(json);
}

// Eight chunk downloads at once, each of which must fail.
bool eightDownloadsFail(const std::string& base) {
  auto http = std::make_shared<depot::HTTP>();
  http->Base = base;
  http->Client = std::make_shared<net::HttpClient>();
  std::vector<std::thread> tasks;
  std::atomic<int> failed = 0;
  for (int i = 0; i < 8; ++i) {
    // The index is captured by value because the loop changes it while the threads run. The other
    // captures are references, which the joins below keep valid.
    tasks.emplace_back([&, i] {
      if (!http->Get(Background(), "chunks/aa/" + std::to_string(i))) ++failed;
    });
  }
  for (auto& t : tasks) t.join();
  return failed == 8;
}

// Eight chunk downloads at once through a sound patch base and two hostile mirrors, each of
// which must end with the patch base's sound body.
bool eightDownloadsPastHostileMirrors(const std::string& base) {
  depot::HTTP patch;
  patch.Base = base + "/good";
  patch.Client = std::make_shared<net::HttpClient>();
  depot::Mirrors mirrors(patch, {base + "/endless", base + "/bomb"});
  std::vector<std::thread> tasks;
  std::atomic<int> sound = 0;
  for (int i = 0; i < 8; ++i) {
    tasks.emplace_back([&, i] {
      // The callback decides whether a body is acceptable. The mirrors serve nothing but zeros, so
      // "ok" can come from the patch base alone.
      auto body = mirrors.GetProved(
          Background(), "chunks/aa/" + std::to_string(i),
          [](std::string_view b) { return b == "ok" ? Error() : Error::New("not the object"); });
      if (body && *body == "ok") ++sound;
    });
  }
  for (auto& t : tasks) t.join();
  return sound == 8;
}

TEST(HostileServer, MemoryStaysBounded) {
  const Repeated nested{"", "[", "", 64 * kMiB};
  // The count fills the body to exactly 64 MiB: 22,369,617 pieces of 3 bytes, plus 11 bytes of
  // head and 2 of tail, make 67,108,864.
  const Repeated emptyNews{"{\"news\":[{}", ",{}", "]}", (64 * kMiB - 12) / 3};
  // 300 * 1024 pieces of 1 KiB inflate to 300 MiB, while the server holds just the compressed
  // form.
  const std::string blanks = manifestOf({"", std::string(1024, ' '), "{}", 300 * 1024});
  const std::string ignoredString =
      manifestOf({"{\"x\":\"", std::string(1024, 'a'), "\"}", 300 * 1024});
  const std::string emptyFiles =
      manifestOf({"{\"format\":2,\"chunker\":\"fastcdc-v1-128k-512k-2m\",\"files\":[{}", ",{}",
                  "]}", 83'000'000});
  // The 150 bytes taken off are the head's 11 and the tail's 139, so this body too is exactly 64
  // MiB.
  const Repeated bigPointer{"{\"signed\":\"", "x", "\",\"sig\":\"" + std::string(128, '0') + "\"}",
                            64 * kMiB - 150};
  const std::string zeros = gzipRepeated({"", std::string(1024, '\0'), "", 80 * 1024});

  net::testing::TestHttpServer server(
      [&](const net::testing::TestHttpServer::Request& r, httplib::Response& res) {
        const std::string& p = r.path;
        if (p == "/v2/status-nested") return serveRepeated(res, nested);
        if (p == "/v2/status-news") return serveRepeated(res, emptyNews);
        if (p == "/v2/blanks.gz") return res.set_content(blanks, "application/octet-stream");
        if (p == "/v2/string.gz") return res.set_content(ignoredString, "application/octet-stream");
        if (p == "/v2/files.gz") return res.set_content(emptyFiles, "application/octet-stream");
        if (p == "/v2/latest.json") return serveRepeated(res, bigPointer);
        if (p.starts_with("/v2/endless/chunks/")) return serveEndless(res);
        if (p.starts_with("/v2/good/chunks/"))
          return res.set_content("ok", "application/octet-stream");
        if (p.starts_with("/v2/bomb/chunks/")) {
          // The header declares the body as gzip-encoded, so a small transfer grows to 80 MiB in a
          // client that decodes it.
          res.set_header("Content-Encoding", "gzip");
          return res.set_content(zeros, "application/octet-stream");
        }
        res.status = 404;
      });
  const std::string base = server.url("/v2");
  const auto status = [&](const std::string& path, bool decodes) {
    // The work runs after this factory has returned, so it copies the path and the base address
    // instead of referring to them.
    return [=] {
      net::HttpClient client;
      auto res = client.Get(Background(), base + path, {}, depot::kMaxBody);
      return res && res->status == 200 &&
             launcher::decodeazaStarea(res->body).has_value() == decodes;
    };
  };
  const auto manifest = [&](const std::string& path, std::string_view message) {
    return [=] {
      depot::HTTP http;
      http.Base = base;
      auto raw = http.Get(Background(), path);
      // A failed download is not the expected outcome: the refusal must come from the decoder,
      // with the given message.
      if (!raw) return false;
      auto m = depot::DecodeManifest(*raw, nullptr);
      return !m && m.error().Message().find(message) != std::string::npos;
    };
  };

  struct Case {
    std::string name;
    std::function<bool()> work;
    double boundMiB;
  };
  // Bounds are MiB above the child's start. The 24 for manifests is far below their inflated size,
  // so holding the whole text would fail. The chunk cases allow 64 per download and 64 more: 8 *
  // 64 + 64 = 576.
  const Case cases[] = {
      {"status: 64 MiB of nested brackets", status("/status-nested", false), 100},
      {"status: 64 MiB of empty news items", status("/status-news", true), 100},
      {"manifest: 300 MiB of blanks", manifest("blanks.gz", "manifest unreadable"), 24},
      {"manifest: an ignored 300 MiB string", manifest("string.gz", "manifest unreadable"), 24},
      {"manifest: 83 million empty files", manifest("files.gz", "\"\": not a clean relative path"),
       24},
      {"pointer: an unsigned 64 MiB latest.json",
       [&] {
         depot::HTTP http;
         http.Base = base;
         auto l = depot::FetchLatest(Background(), http, std::string(32, '\0'));
         // The specific error is required, so a failed transfer does not pass for a refused
         // signature.
         return !l && Is(l.error(), depot::ErrNotSigned);
       },
       160},
      {"chunks: endless answers, 8 at once", [&] { return eightDownloadsFail(base + "/endless"); },
       8 * 64 + 64},
      {"chunks: gzip bombs, 8 at once", [&] { return eightDownloadsFail(base + "/bomb"); },
       8 * 64 + 64},
      {"chunks: endless and bombing mirrors, 8 at once",
       [&] { return eightDownloadsPastHostileMirrors(base); }, 8 * 64 + 64},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh child, so one case's peak cannot raise the next one's.
    const double peak = peakMiBInChild(c.work);
    std::printf("%-45s peak %7.1f MiB (bound %.0f MiB)\n", c.name.c_str(), peak, c.boundMiB);
    // Both checks are needed: a failed child reports -1, which would satisfy the upper bound by
    // itself.
    EXPECT_GE(peak, 0) << c.name << ": the child failed or saw another outcome";
    EXPECT_LE(peak, c.boundMiB) << c.name;
  }
}

}  // namespace
}  // namespace norva
