/*
 * Checks that the client takes its proxy from the environment, using a local server that plays the
 * proxy and echoes the request target it was sent.
 */
#include "launcher/actualizare_depot/client_http.h"

#include <gtest/gtest.h>

#include "base/testing/scoped_env.h"
#include "net/testing/http_server.h"

namespace norva::launcher {
namespace {

using net::testing::TestHttpServer;
using norva::testing::ScopedEnv;

TEST(ClientHTTP, TakesTheProxyFromTheEnvironment) {
  TestHttpServer proxy;
  proxy.http.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
    res.set_content("proxy saw " + req.target, "text/plain");
    return httplib::Server::HandlerResponse::Handled;
  });
  proxy.start();
  ScopedEnv upper("HTTP_PROXY", nullptr), lower("http_proxy", proxy.url().c_str()),
      no("NO_PROXY", nullptr), no_lower("no_proxy", nullptr);
  // Names under .invalid never resolve, so the expected body can only come through the proxy,
  // which receives the whole URL as its target.
  const auto res = clientHTTP()->Get(Background(), "http://patch.invalid/v2/status", {}, 100);
  EXPECT_EQ(res.value().body, "proxy saw http://patch.invalid/v2/status");
}

}  // namespace
}  // namespace norva::launcher
