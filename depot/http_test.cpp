#include "depot/http.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "depot/errors.h"
#include "depot/patch_server.h"
#include "net/testing/body_routes.h"
#include "net/testing/http_server.h"
#include "net/url.h"

namespace norva::depot {
namespace {

using net::testing::TestHttpServer;

constexpr std::size_t kLimit = static_cast<std::size_t>(kMaxBody);

// The server the transport tests talk to; its routes are described where they are used.
class Transport : public ::testing::Test {
 protected:
  Transport() {
    auto& h = server_.http;
    net::testing::AddBodyRoutes(h);
    h.Get("/v2/echo", [](const httplib::Request& req, httplib::Response& res) {
      const std::string agent =
          req.has_header("User-Agent") ? req.get_header_value("User-Agent") : "-";
      res.set_content(req.path + " " + agent, "text/plain");
    });
    h.Get(R"(/redirect/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      const int left = std::stoi(req.matches[1]);
      if (left == 0) return res.set_content("arrived", "text/plain");
      res.set_redirect("/redirect/" + std::to_string(left - 1));
    });
    // Sends the headers and a first piece of the body, then nothing until released.
    h.Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/plain",
                                       [this](std::size_t offset, httplib::DataSink& sink) {
                                         if (offset == 0) return sink.write("partial", 7);
                                         (void)server_.released->Sleep(std::chrono::seconds(10));
                                         return false;
                                       });
    });
    h.Get("/port", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(std::to_string(req.remote_port), "text/plain");
    });
    server_.start();
  }

  HTTP fetcher(std::string base = {}) {
    HTTP f;
    f.Base = base.empty() ? server_.url() : std::move(base);
    f.Client = client_;
    return f;
  }

  TestHttpServer server_;
  std::shared_ptr<net::HttpClient> client_ =
      std::make_shared<net::HttpClient>(net::HttpClientOptions{.proxyFromEnvironment = false});
};

TEST_F(Transport, OnlyStatus200IsABody) {
  HTTP f = fetcher();
  EXPECT_EQ(f.Get(Background(), "status/200").value(), "body");
  for (int status : {204, 206, 500}) {
    const std::string rel = "status/" + std::to_string(status);
    EXPECT_EQ(f.Get(Background(), rel).error().Message(),
              rel + ": server answered " + std::to_string(status));
  }
  const Error missing = f.Get(Background(), "status/404").error();
  EXPECT_TRUE(Is(missing, ErrNotFound));
  EXPECT_EQ(missing.Message(), "status/404: not found");
}

TEST_F(Transport, JoinsTheBaseAndSendsTheUserAgent) {
  for (const char* tail : {"/v2", "/v2/", "/v2///"}) {
    HTTP f = fetcher(server_.url(tail));
    f.UserAgent = "NorvaLansator/2 (pc)";
    EXPECT_EQ(f.Get(Background(), "echo").value(), "/v2/echo NorvaLansator/2 (pc)") << tail;
  }
  HTTP anonymous = fetcher(server_.url("/v2"));
  EXPECT_EQ(anonymous.Get(Background(), "echo").value(), "/v2/echo -");
}

TEST_F(Transport, FollowsAtMostTenRedirects) {
  HTTP f = fetcher();
  EXPECT_EQ(f.Get(Background(), "redirect/10").value(), "arrived");
  const Error err = f.Get(Background(), "redirect/11").error();
  EXPECT_TRUE(err.Message().starts_with("Get \"" + server_.url("/redirect/11") + "\": "))
      << err.Message();
}

TEST_F(Transport, BodiesUpTo64MiBWhateverTheirForm) {
  HTTP f = fetcher();
  EXPECT_EQ(f.Get(Background(), "sized/" + std::to_string(kLimit)).value().size(), kLimit);
  for (const std::string& rel :
       {"sized/" + std::to_string(kLimit + 1), "chunked/" + std::to_string(kLimit + 1),
        "gzip/" + std::to_string(kLimit + 1)}) {
    EXPECT_EQ(f.Get(Background(), rel).error().Message(), rel + ": response too large");
  }
  // A gzip content encoding is asked for and undone.
  EXPECT_EQ(f.Get(Background(), "gzip/5").value(), "yyyyy");
}

TEST_F(Transport, DeadlinesAndCancellationEndATransferInProgress) {
  HTTP f = fetcher();
  const std::string quoted = "Get \"" + server_.url("/stall") + "\": ";

  const Error late =
      f.Get(WithTimeout(Background(), std::chrono::milliseconds(100)), "stall").error();
  EXPECT_TRUE(Is(late, ErrDeadlineExceeded));
  EXPECT_EQ(late.Message(), quoted + "context deadline exceeded");

  HTTP impatient = fetcher();
  impatient.Client = std::make_shared<net::HttpClient>(net::HttpClientOptions{
      .timeout = std::chrono::milliseconds(100), .proxyFromEnvironment = false});
  EXPECT_TRUE(Is(impatient.Get(Background(), "stall").error(), ErrDeadlineExceeded));

  const Ctx ctx = WithCancel(Background());
  std::jthread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ctx->Cancel();
  });
  const Error cancelled = f.Get(ctx, "stall").error();
  EXPECT_TRUE(Is(cancelled, ErrCanceled));
  EXPECT_EQ(cancelled.Message(), quoted + "context canceled");
}

TEST_F(Transport, TransportFailuresNameTheURL) {
  std::string closed;
  {
    TestHttpServer gone;
    gone.start();
    closed = gone.url();
  }
  HTTP f = fetcher(closed);
  const Error refused = f.Get(Background(), "latest.json").error();
  EXPECT_TRUE(refused.Message().starts_with("Get \"" + closed + "/latest.json\": "))
      << refused.Message();

  HTTP bad = fetcher("no scheme");
  EXPECT_TRUE(bad.Get(Background(), "x").error().Message().starts_with("parse \"no scheme/x\": "));
}

TEST_F(Transport, OneConnectionServesEveryTask) {
  HTTP f = fetcher();
  const std::string first = f.Get(Background(), "port").value();
  std::string second;
  std::jthread([&] { second = f.Get(Background(), "port").value(); }).join();
  EXPECT_EQ(first, second);
}

// A client that alternates between servers (a patch base and its mirrors) keeps a connection
// to each.
TEST_F(Transport, EachServerKeepsItsConnection) {
  TestHttpServer other;
  other.http.Get("/port", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(std::to_string(req.remote_port), "text/plain");
  });
  other.start("127.0.0.2");
  HTTP here = fetcher(), there = fetcher(other.url());
  std::set<std::string> ports_here, ports_there;
  for (int i = 0; i < 3; ++i) {
    ports_here.insert(here.Get(Background(), "port").value());
    ports_there.insert(there.Get(Background(), "port").value());
  }
  EXPECT_EQ(ports_here.size(), 1u);
  EXPECT_EQ(ports_there.size(), 1u);
  client_.reset();  // its connection to `other` would hold that server's worker
}

}  // namespace
}  // namespace norva::depot
