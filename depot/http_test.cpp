#include "depot/http.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "depot/errors.h"
#include "depot/patch_server.h"
#include "depot/testing/http_server.h"
#include "depot/testing/scoped_env.h"
#include "net/gzip.h"
#include "net/url.h"

namespace norva::depot {
namespace {

using testing::ScopedEnv;
using testing::TestHttpServer;

constexpr std::size_t kLimit = static_cast<std::size_t>(kMaxBody);

// The server the transport tests talk to; its routes are described where they are used.
class Transport : public ::testing::Test {
 protected:
  Transport() {
    auto& h = server_.http;
    h.Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      res.status = std::stoi(req.matches[1]);
      if (res.status != 204) res.set_content("body", "text/plain");
    });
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
    h.Get(R"(/sized/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(std::string(std::stoul(req.matches[1]), 'x'), "application/octet-stream");
    });
    h.Get(R"(/chunked/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      const std::size_t total = std::stoul(req.matches[1]);
      res.set_chunked_content_provider(
          "application/octet-stream",
          [total, sent = std::size_t{0}](std::size_t, httplib::DataSink& sink) mutable {
            const std::string piece(std::min<std::size_t>(1 << 20, total - sent), 'x');
            sent += piece.size();
            sink.write(piece.data(), piece.size());
            if (sent == total) sink.done();
            return true;
          });
    });
    h.Get(R"(/gzip/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      if (req.get_header_value("Accept-Encoding").find("gzip") == std::string::npos) {
        res.status = 406;
        return;
      }
      res.set_header("Content-Encoding", "gzip");
      res.set_content(net::Gzip(std::string(std::stoul(req.matches[1]), 'y'), 1).value(),
                      "application/octet-stream");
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

TEST_F(Transport, TruncatedGetsKeepTheFirstBytesOfALongerBody) {
  struct Case {
    std::string rel;
    std::int64_t limit;
    std::size_t kept;
  };
  const Case cases[] = {
      {"sized/3", 10, 3},   {"sized/10", 10, 10},
      {"sized/11", 10, 10}, {"chunked/3145728", 1048577, 1048577},
      {"gzip/100", 7, 7},  // the limit counts decoded bytes
  };
  // One after the other on the same client: a cut transfer leaves it usable.
  for (const Case& c : cases) {
    auto res = client_->GetTruncated(Background(), server_.url("/" + c.rel), {}, c.limit);
    ASSERT_TRUE(res) << c.rel << ": " << res.error().Message();
    EXPECT_EQ(res->status, 200) << c.rel;
    EXPECT_EQ(res->body.size(), c.kept) << c.rel;
  }
  auto missing = client_->GetTruncated(Background(), server_.url("/status/404"), {}, 10);
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(missing->body, "");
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

TEST(HttpClientProxy, FromTheEnvironmentInEitherLetterCase) {
  TestHttpServer proxy;
  std::mutex mu;
  std::vector<std::string> seen;  // what reached the proxy
  proxy.http.set_pre_routing_handler([&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mu);
    seen.push_back(req.method + " " + req.target);
    res.set_content("via proxy", "text/plain");
    return httplib::Server::HandlerResponse::Handled;
  });
  proxy.start();
  TestHttpServer direct;
  direct.http.Get("/x", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("direct", "text/plain");
  });
  direct.start();

  struct Case {
    const char *http_upper, *http_lower, *no_upper, *no_lower;
    std::string url, want;
  };
  const std::string p = proxy.url();
  const Case cases[] = {
      {p.c_str(), nullptr, nullptr, nullptr, "http://patch.invalid/v2/latest.json", "via proxy"},
      {nullptr, p.c_str(), nullptr, nullptr, "http://patch.invalid/v2/latest.json", "via proxy"},
      {p.c_str(), nullptr, "127.0.0.1", nullptr, direct.url("/x"), "direct"},
      {p.c_str(), nullptr, nullptr, "127.0.0.1", direct.url("/x"), "direct"},
      {p.c_str(), nullptr, "other.invalid", nullptr, direct.url("/x"), "via proxy"},
  };
  for (const Case& c : cases) {
    std::pair<const char*, const char*> vars[] = {
        {"HTTP_PROXY", c.http_upper}, {"http_proxy", c.http_lower}, {"NO_PROXY", c.no_upper},
        {"no_proxy", c.no_lower},     {"HTTPS_PROXY", nullptr},     {"https_proxy", nullptr},
        {"ALL_PROXY", nullptr}};
    // Windows has one variable for both letter cases: the removals go first.
    std::stable_partition(std::begin(vars), std::end(vars),
                          [](const auto& var) { return var.second == nullptr; });
    // An array's elements go in the reverse order of their making: each restores what the
    // one before it found.
    std::optional<ScopedEnv> scoped[std::size(vars)];
    for (std::size_t i = 0; i < std::size(vars); ++i)
      scoped[i].emplace(vars[i].first, vars[i].second);
    net::HttpClient client;
    EXPECT_EQ(client.Get(Background(), c.url, {}, 100).value().body, c.want) << c.url;
  }
  {
    ScopedEnv a("HTTP_PROXY", p.c_str());
    net::HttpClient ignoring({.proxyFromEnvironment = false});
    EXPECT_EQ(ignoring.Get(Background(), direct.url("/x"), {}, 100).value().body, "direct");
  }
  {
    ScopedEnv a("HTTPS_PROXY", p.c_str()), b("NO_PROXY", nullptr), c("no_proxy", nullptr);
    net::HttpClient client;
    EXPECT_FALSE(client.Get(Background(), "https://patch.invalid/latest.json", {}, 100));
  }
  std::lock_guard lock(mu);
  EXPECT_EQ(seen,
            (std::vector<std::string>{"GET http://patch.invalid/v2/latest.json",
                                      "GET http://patch.invalid/v2/latest.json",
                                      "GET " + direct.url("/x"), "CONNECT patch.invalid:443"}));
}

}  // namespace
}  // namespace norva::depot
