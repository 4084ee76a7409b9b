#include "net/http_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/testing/scoped_env.h"
#include "net/testing/body_routes.h"
#include "net/testing/http_server.h"

namespace norva::net {
namespace {

using norva::testing::ScopedEnv;
using testing::TestHttpServer;

class HttpClientBodies : public ::testing::Test {
 protected:
  HttpClientBodies() {
    testing::AddBodyRoutes(server_.http);
    server_.start();
  }

  TestHttpServer server_;
  std::shared_ptr<HttpClient> client_ =
      std::make_shared<HttpClient>(HttpClientOptions{.proxyFromEnvironment = false});
};

TEST_F(HttpClientBodies, TruncatedGetsKeepTheFirstBytesOfALongerBody) {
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
    HttpClient client;
    EXPECT_EQ(client.Get(Background(), c.url, {}, 100).value().body, c.want) << c.url;
  }
  {
    ScopedEnv a("HTTP_PROXY", p.c_str());
    HttpClient ignoring({.proxyFromEnvironment = false});
    EXPECT_EQ(ignoring.Get(Background(), direct.url("/x"), {}, 100).value().body, "direct");
  }
  {
    ScopedEnv a("HTTPS_PROXY", p.c_str()), b("NO_PROXY", nullptr), c("no_proxy", nullptr);
    HttpClient client;
    EXPECT_FALSE(client.Get(Background(), "https://patch.invalid/latest.json", {}, 100));
  }
  std::lock_guard lock(mu);
  EXPECT_EQ(seen,
            (std::vector<std::string>{"GET http://patch.invalid/v2/latest.json",
                                      "GET http://patch.invalid/v2/latest.json",
                                      "GET " + direct.url("/x"), "CONNECT patch.invalid:443"}));
}

// An option that libcurl refuses fails the request before anything is sent, rather than
// letting it run with libcurl's default; the client's next request is not affected.
TEST(HttpClientOptions, ARefusedOptionFailsTheRequestUnsent) {
  TestHttpServer server;
  std::atomic<int> requests = 0;
  server.http.Get("/x", [&](const httplib::Request&, httplib::Response& res) {
    ++requests;
    res.set_content("x", "text/plain");
  });
  server.start();
  const std::string url = server.url("/x");
  net::HttpClient refused({.idleTimeout = std::chrono::seconds(-1), .proxyFromEnvironment = false});
  const auto got = refused.Get(Background(), url, {}, 100);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "Get \"" + url +
                                       "\": option MAXAGE_CONN refused: A libcurl function was "
                                       "given a bad argument");
  EXPECT_FALSE(refused.Post(Background(), url, {}, "body")) << "every request";
  EXPECT_EQ(requests, 0);

  net::HttpClient client({.proxyFromEnvironment = false});
  EXPECT_EQ(client.Get(Background(), url, {}, 100).value().body, "x");
  EXPECT_EQ(requests, 1);
}

}  // namespace
}  // namespace norva::net
