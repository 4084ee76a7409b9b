#include "depot/mirrors.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "depot/errors.h"
#include "net/gzip.h"
#include "net/testing/http_server.h"

namespace norva::depot {
namespace {

using namespace std::chrono_literals;
using net::testing::TestHttpServer;

// What a base answers for one request.
using BaseAnswer =
    std::function<void(const httplib::Request&, httplib::Response&, TestHttpServer&)>;

// The proper body of an object: its path, repeated to a few KiB.
std::string objectBody(std::string_view path) {
  std::string out;
  while (out.size() < 4096) out += path;
  return out;
}

void answerWell(const httplib::Request& req, httplib::Response& res, TestHttpServer&) {
  res.set_content(objectBody(req.path), "application/octet-stream");
}

// A base on a loopback address of its own, counting the requests it gets.
class MirrorBase {
 public:
  MirrorBase(std::string host, BaseAnswer answer) : answer_(std::move(answer)) {
    server_.http.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard lock(mu_);
        paths_.push_back(req.path);
      }
      answer_(req, res, server_);
    });
    // The fixture's client outlives the bases: no connection is kept for it to hold.
    server_.http.set_keep_alive_max_count(1);
    server_.start(std::move(host));
  }
  std::string url() const { return server_.url("/v2"); }
  std::vector<std::string> paths() {
    std::lock_guard lock(mu_);
    return paths_;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> paths_;
  BaseAnswer answer_;
  TestHttpServer server_;  // last: it stops before the rest goes
};

class MirrorsTest : public ::testing::Test {
 protected:
  HTTP patchBase(const MirrorBase& b) {
    HTTP f;
    f.Base = b.url();
    f.Client = client_;
    return f;
  }

  // Fetches obj/<n> with a proof that counts the bodies it sees.
  Expected<std::string> fetch(Mirrors& m, int n) {
    const std::string rel = "obj/" + std::to_string(n);
    return m.GetProved(Background(), rel,
                       [this, want = objectBody("/v2/" + rel)](std::string_view b) {
                         ++proved_;
                         return b == want ? Error() : Error::New("not the object");
                       });
  }

  // Long enough that no base is measured: bases alike take turns, so which base a call
  // tries first is known.
  MirrorOptions options_{.stall = 300ms, .measureAfter = 60s, .measureAnswers = 1000};
  std::atomic<int> proved_{0};
  std::shared_ptr<net::HttpClient> client_ =
      std::make_shared<net::HttpClient>(net::HttpClientOptions{.proxyFromEnvironment = false});
};

TEST(CheckMirror, TakesPlainHttpAndHttpsBases) {
  for (const char* ok : {"http://m1.example/v2", "https://cdn.example:8443/norva/v2/",
                         "http://127.0.0.2:30200/v2", "https://[::1]:8443/v2"}) {
    EXPECT_FALSE(CheckMirror(ok)) << ok;
  }
  for (const char* bad :
       {"", "ftp://m1.example/v2", "m1.example/v2", "http://", "http:///v2", "http://:80/v2",
        "http://user@m1.example/v2", "http://m1.example/v2?x=1", "http://m1.example/v2#top",
        "http://m1.example/a b", "file:///srv/store"}) {
    EXPECT_TRUE(CheckMirror(bad)) << bad;
  }
}

TEST(ReleaseFetcher, WithoutMirrorsThePatchBaseItself) {
  auto patch = std::make_shared<HTTP>();
  patch->Base = "http://127.0.0.1:1/v2";
  Latest l;
  EXPECT_EQ(ReleaseFetcher(patch, l), patch);
  l.Mirrors = {"http://127.0.0.2:1/v2"};
  const auto spread = std::dynamic_pointer_cast<Mirrors>(ReleaseFetcher(patch, l));
  ASSERT_TRUE(spread);
  EXPECT_EQ(spread->Bases().size(), 2u);
}

TEST_F(MirrorsTest, SpreadsRequestsOverEveryHealthyBase) {
  MirrorBase patch("127.0.0.1", answerWell), m1("127.0.0.2", answerWell),
      m2("127.0.0.3", answerWell);
  Mirrors m(patchBase(patch), {m1.url(), m2.url()}, options_);
  for (int n = 0; n < 30; ++n) ASSERT_TRUE(fetch(m, n)) << n;
  EXPECT_EQ(proved_, 30);  // every body once: none was asked for twice
  for (const auto& b : m.Bases()) {
    EXPECT_GE(b.requests, 5) << b.base;
    EXPECT_FALSE(b.putAside) << b.base;
    EXPECT_GT(b.received, 0) << b.base;
  }
}

TEST_F(MirrorsTest, TheSignedPointerComesFromThePatchBaseAlone) {
  MirrorBase patch("127.0.0.1", answerWell), mirror("127.0.0.2", answerWell);
  Mirrors m(patchBase(patch), {mirror.url(), mirror.url() + "/", "ftp://elsewhere/v2"}, options_);
  ASSERT_EQ(m.Bases().size(), 2u);  // the repeated and the unusable mirror are left out
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(m.Get(Background(), "latest.json"));
  EXPECT_EQ(patch.paths().size(), 4u);
  EXPECT_TRUE(mirror.paths().empty());
}

TEST_F(MirrorsTest, ABodyThatFailsItsProofPutsTheMirrorAsideAtOnce) {
  const std::string bomb = net::Gzip(std::string(kMaxBody + 1, '\0'), 9).value();
  struct Case {
    const char* name;
    BaseAnswer answer;
    int proofsOfBadBodies;  // bad bodies that reached the proof
  } cases[] = {
      {"wrong bytes",
       [](const httplib::Request& req, httplib::Response& res, TestHttpServer&) {
         res.set_content(objectBody(req.path) + "!", "application/octet-stream");
       },
       1},
      {"endless body",
       [](const httplib::Request&, httplib::Response& res, TestHttpServer&) {
         res.set_chunked_content_provider("application/octet-stream",
                                          [](std::size_t, httplib::DataSink& sink) {
                                            const std::string piece(1 << 20, 'x');
                                            return sink.write(piece.data(), piece.size());
                                          });
       },
       0},
      {"gzip bomb",
       [&bomb](const httplib::Request&, httplib::Response& res, TestHttpServer&) {
         res.set_header("Content-Encoding", "gzip");
         res.set_content(bomb, "application/octet-stream");
       },
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    proved_ = 0;
    MirrorBase patch("127.0.0.1", answerWell), mirror("127.0.0.2", c.answer);
    Mirrors m(patchBase(patch), {mirror.url()}, options_);
    for (int n = 0; n < 6; ++n) ASSERT_TRUE(fetch(m, n)) << n;
    EXPECT_EQ(mirror.paths().size(), 1u);
    EXPECT_TRUE(m.Bases()[1].putAside);
    EXPECT_EQ(proved_, 6 + c.proofsOfBadBodies);
  }
}

TEST_F(MirrorsTest, TwoOtherFailuresInARowPutAMirrorAside) {
  const BaseAnswer unavailable = [](const httplib::Request&, httplib::Response& res,
                                    TestHttpServer&) { res.status = 503; };
  const BaseAnswer missing = [](const httplib::Request&, httplib::Response& res, TestHttpServer&) {
    res.status = 404;
  };
  const BaseAnswer loop = [](const httplib::Request& req, httplib::Response& res, TestHttpServer&) {
    res.set_redirect(req.path);
  };
  struct Case {
    const char* name;
    BaseAnswer answer;  // none: nothing listens at the mirror's address
  } cases[] = {{"503", unavailable}, {"404", missing}, {"redirect loop", loop}, {"no server", {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MirrorBase patch("127.0.0.1", answerWell);
    std::unique_ptr<MirrorBase> mirror;
    std::string address = TestHttpServer::GoneURL("127.0.0.2", "/v2");
    if (c.answer) {
      mirror = std::make_unique<MirrorBase>("127.0.0.2", c.answer);
      address = mirror->url();
    }
    Mirrors m(patchBase(patch), {address}, options_);
    for (int n = 0; n < 8; ++n) ASSERT_TRUE(fetch(m, n)) << n;
    EXPECT_EQ(m.Bases()[1].requests, 2);
    EXPECT_TRUE(m.Bases()[1].putAside);
    // Every object came from the patch base exactly once: a failed try on a mirror costs
    // the patch base nothing.
    EXPECT_EQ(patch.paths().size(), 8u);
  }
}

// A mirror that sends a byte now and then never stalls, but no request to it ends before
// the whole request's time-out, which counts as a failure like any other.
TEST_F(MirrorsTest, ASlowDripEndsAtTheRequestTimeOut) {
  client_ = std::make_shared<net::HttpClient>(
      net::HttpClientOptions{.timeout = 800ms, .proxyFromEnvironment = false});
  MirrorBase patch("127.0.0.1", answerWell);
  MirrorBase drip("127.0.0.2",
                  [](const httplib::Request&, httplib::Response& res, TestHttpServer& s) {
                    res.set_chunked_content_provider("application/octet-stream",
                                                     [&s](std::size_t, httplib::DataSink& sink) {
                                                       if (s.released->Sleep(100ms)) return false;
                                                       return sink.write("x", 1);
                                                     });
                  });
  Mirrors m(patchBase(patch), {drip.url()}, options_);
  for (int n = 0; n < 5; ++n) ASSERT_TRUE(fetch(m, n)) << n;
  EXPECT_EQ(drip.paths().size(), 2u);
  EXPECT_TRUE(m.Bases()[1].putAside);
  EXPECT_EQ(proved_, 5);
}

TEST_F(MirrorsTest, ASuccessBetweenFailuresKeepsTheMirror) {
  std::atomic<int> asked{0};
  MirrorBase patch("127.0.0.1", answerWell);
  MirrorBase flaky("127.0.0.2", [&asked](const httplib::Request& req, httplib::Response& res,
                                         TestHttpServer& s) {
    if (asked++ % 2 == 0) {
      res.status = 500;
    } else {
      answerWell(req, res, s);
    }
  });
  Mirrors m(patchBase(patch), {flaky.url()}, options_);
  for (int n = 0; n < 12; ++n) ASSERT_TRUE(fetch(m, n)) << n;
  EXPECT_FALSE(m.Bases()[1].putAside);
  EXPECT_GE(asked, 6);  // it took its turns all along
}

TEST_F(MirrorsTest, WithEveryMirrorDownThePatchBaseAnswersAsWithoutMirrors) {
  MirrorBase patch("127.0.0.1",
                   [](const httplib::Request& req, httplib::Response& res, TestHttpServer& s) {
                     if (req.path.ends_with("/missing")) {
                       res.status = 404;
                     } else {
                       answerWell(req, res, s);
                     }
                   });
  Mirrors m(
      patchBase(patch),
      {TestHttpServer::GoneURL("127.0.0.2", "/v2"), TestHttpServer::GoneURL("127.0.0.3", "/v2")},
      options_);
  HTTP alone = patchBase(patch);
  const Error want = alone.Get(Background(), "obj/missing").error();
  for (int i = 0; i < 4; ++i) {
    const Error got = m.Get(Background(), "obj/missing").error();
    EXPECT_EQ(got.Message(), want.Message());
    EXPECT_TRUE(Is(got, ErrNotFound));
  }
  for (int n = 0; n < 4; ++n) ASSERT_TRUE(fetch(m, n));
  // One request for each call, as without mirrors: the direct one and the four of each kind.
  EXPECT_EQ(patch.paths().size(), 1u + 4u + 4u);
  EXPECT_TRUE(m.Bases()[1].putAside);
  EXPECT_TRUE(m.Bases()[2].putAside);
}

TEST_F(MirrorsTest, ARequestThatGetsNoByteGoesToAnotherBase) {
  MirrorBase patch("127.0.0.1", answerWell);
  MirrorBase silent("127.0.0.2", [](const httplib::Request&, httplib::Response&,
                                    TestHttpServer& s) { (void)s.released->Wait(); });
  Mirrors m(patchBase(patch), {silent.url()}, options_);
  for (int n = 0; n < 4; ++n) ASSERT_TRUE(fetch(m, n)) << n;
  EXPECT_EQ(silent.paths().size(), 2u);
  EXPECT_TRUE(m.Bases()[1].putAside);
  EXPECT_EQ(proved_, 4);
}

TEST_F(MirrorsTest, ASlowAnswerIsAwaitedWhenNoOtherBaseIsHealthy) {
  MirrorBase slow(
      "127.0.0.1", [](const httplib::Request& req, httplib::Response& res, TestHttpServer& s) {
        (void)s.released->Sleep(1500ms);  // longer than the stall limit and its check's pace
        answerWell(req, res, s);
      });
  Mirrors m(patchBase(slow), {}, {.stall = 100ms});
  ASSERT_TRUE(fetch(m, 1));
  EXPECT_EQ(slow.paths().size(), 1u);
}

TEST_F(MirrorsTest, TheCallersEndIsNoFaultOfABase) {
  const BaseAnswer silent = [](const httplib::Request&, httplib::Response&, TestHttpServer& s) {
    (void)s.released->Wait();
  };
  MirrorBase patch("127.0.0.1", silent), mirror("127.0.0.2", silent);
  Mirrors m(patchBase(patch), {mirror.url()}, {.stall = 0ms});
  const Error err = m.Get(WithTimeout(Background(), 200ms), "obj/1").error();
  EXPECT_TRUE(Is(err, ErrDeadlineExceeded)) << err.Message();
  EXPECT_EQ(patch.paths().size() + mirror.paths().size(), 1u);  // one try, then nothing more
  for (const auto& b : m.Bases()) EXPECT_FALSE(b.putAside) << b.base;
}

TEST_F(MirrorsTest, AFasterBaseTakesMostOfTheRequests) {
  MirrorBase slow("127.0.0.1",
                  [](const httplib::Request& req, httplib::Response& res, TestHttpServer& s) {
                    (void)s.released->Sleep(200ms);
                    answerWell(req, res, s);
                  });
  MirrorBase fast("127.0.0.2", answerWell);
  Mirrors m(patchBase(slow), {fast.url()}, {.measureAfter = 100ms, .measureAnswers = 3});
  std::vector<std::jthread> tasks;
  for (int t = 0; t < 4; ++t) {
    tasks.emplace_back([&, t] {
      for (int n = 0; n < 15; ++n) EXPECT_TRUE(fetch(m, t * 100 + n));
    });
  }
  tasks.clear();
  EXPECT_GE(fast.paths().size(), 45u) << "the slow base answered " << slow.paths().size();
  EXPECT_EQ(fast.paths().size() + slow.paths().size(), 60u);
}

}  // namespace
}  // namespace norva::depot
