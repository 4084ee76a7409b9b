// Windows: the launcher's two TLS clients, the game dialer and the patch servers' HTTP
// client, take their roots from the system's certificate store and check every server
// against them.
#include <gtest/gtest.h>
#include <openssl/x509.h>

#include "base/context.h"
#include "game-transport/dial_player.h"
#include "game-transport/testing/test_net.h"
#include "launcher/actualizare_depot/client_http.h"
#include "platform/trusted_roots.h"

namespace norva::launcher {
namespace {

using namespace gametransport::testing;

TEST(TrustedRootsWin32, TheSystemStoreGivesCertificatesOpenSslReads) {
  auto roots = platform::SystemRootCertificates();
  ASSERT_TRUE(roots) << roots.error().Message();
  ASSERT_FALSE(roots->empty());
  for (const std::string& der : *roots) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(der.data());
    X509* cert = d2i_X509(nullptr, &bytes, static_cast<long>(der.size()));
    EXPECT_NE(cert, nullptr);
    X509_free(cert);
  }
}

// A server whose authority the system does not know is refused by both clients.
TEST(TrustedRootsWin32, AnUnknownAuthorityIsRefused) {
  TestAuthority authority;
  gametransport::testing::TestServer server(Tls(authority.Issue("localhost")));
  const std::vector<gametransport::Route> routes = {{30001, server.port(), "tls-auth"}};
  auto dialled =
      DialAndPing(gametransport::DialPlayer("localhost", std::nullopt, routes), "127.0.0.1:30001");
  ASSERT_FALSE(dialled);
  EXPECT_NE(dialled.error().Message().find("(unable to get local issuer certificate)"),
            std::string::npos)
      << dialled.error().Message();

  const std::string url = "https://localhost:" + std::to_string(server.port()) + "/latest.json";
  auto fetched = clientHTTP()->Get(Background(), url, {}, 1024);
  ASSERT_FALSE(fetched);
  EXPECT_NE(fetched.error().Message().find("unable to get local issuer certificate"),
            std::string::npos)
      << fetched.error().Message();
}

}  // namespace
}  // namespace norva::launcher
