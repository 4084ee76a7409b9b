#include "game-transport/dial_player.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <asio/ssl.hpp>
#include <asio/this_coro.hpp>

#include "game-transport/deadline_watch.h"
#include "game-transport/stream_conn.h"
#include "platform/trusted_roots.h"

namespace norva::gametransport {

namespace {

using asio::ip::tcp;

using TlsStream = StreamConn<asio::ssl::stream<tcp::socket>>;

struct Dialer {
  std::string identity;
  std::span<const Route> routes;
  Expected<std::shared_ptr<asio::ssl::context>> tls;
};

// The roots that OpenSSL's default paths do not reach (Windows' certificate store). One that
// OpenSSL cannot read, or already has, is left out.
Error AddSystemRoots(X509_STORE* store) {
  auto roots = platform::SystemRootCertificates();
  if (!roots) return Wrapf(roots.error(), "cannot load the trusted roots");
  for (const std::string& der : *roots) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(der.data());
    X509* cert = d2i_X509(nullptr, &bytes, static_cast<long>(der.size()));
    if (!cert) continue;
    X509_STORE_add_cert(store, cert);
    X509_free(cert);
  }
  ERR_clear_error();
  return {};
}

Expected<std::shared_ptr<asio::ssl::context>> MakeTlsContext(
    const std::optional<std::string>& roots_pem) {
  std::shared_ptr<asio::ssl::context> tls;
  try {
    tls = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
  } catch (const std::system_error& e) {
    return std::unexpected(Errorf("cannot make a TLS context: {}", e.what()));
  }
  if (SSL_CTX_set_min_proto_version(tls->native_handle(), TLS1_3_VERSION) != 1) {
    return std::unexpected(Error::New("cannot require TLS 1.3"));
  }
  std::error_code ec;
  tls->set_verify_mode(asio::ssl::verify_peer, ec);
  if (roots_pem) {
    tls->add_certificate_authority(asio::buffer(*roots_pem), ec);
  } else {
    tls->set_default_verify_paths(ec);
  }
  if (ec) return std::unexpected(Errorf("cannot load the trusted roots: {}", ec.message()));
  if (!roots_pem) NORVA_CHECK(AddSystemRoots(SSL_CTX_get_cert_store(tls->native_handle())));
  return tls;
}

// The handshake's failure, with the certificate check's own reason when that was the cause.
std::string HandshakeFailure(SSL* ssl, const std::error_code& ec) {
  const long verify = SSL_get_verify_result(ssl);
  if (verify == X509_V_OK) return ec.message();
  return fmt::format("{} ({})", ec.message(), X509_verify_cert_error_string(verify));
}

asio::awaitable<Expected<ConnPtr>> Dial(std::shared_ptr<const Dialer> dialer, Ctx ctx,
                                        std::string network, std::string address) {
  if (dialer->identity.empty()) co_return std::unexpected(Error::New("missing game TLS identity"));
  auto host_port = SplitHostPort(address);
  if (!host_port) co_return std::unexpected(host_port.error());
  const std::string& port = host_port->second;
  const Route* route = FindRoute(dialer->routes, port);
  if (!route) co_return std::unexpected(Errorf("no player TLS route for port {}", port));
  if (!dialer->tls) co_return std::unexpected(dialer->tls.error());

  const std::string target = JoinHostPort(dialer->identity, std::to_string(route->Public));
  auto socket = co_await ConnectTcp(ctx, std::move(network), target);
  if (!socket) co_return std::unexpected(socket.error());

  const auto& tls = *dialer->tls;
  auto conn = std::make_unique<TlsStream>(tls, std::move(*socket), *tls);
  SSL* ssl = conn->stream().native_handle();
  if (SSL_set_tlsext_host_name(ssl, dialer->identity.c_str()) != 1 ||
      SSL_set1_host(ssl, dialer->identity.c_str()) != 1) {
    co_return std::unexpected(Errorf("tls with {}: cannot set the server name", target));
  }
  const auto executor = co_await asio::this_coro::executor;
  DeadlineWatch watch(executor, ctx, [&conn] { conn->Close(); });
  auto [ec] = co_await conn->stream().async_handshake(asio::ssl::stream_base::client, kTuple);
  if (ec) {
    if (Error err = ctx->Err())
      co_return std::unexpected(Wrapf(err, "tls handshake with {}", target));
    co_return std::unexpected(
        Errorf("tls handshake with {}: {}", target, HandshakeFailure(ssl, ec)));
  }
  co_return std::move(conn);
}

}  // namespace

suna DialPlayer(std::string identity, std::optional<std::string> roots_pem,
                std::span<const Route> routes) {
  auto dialer = std::make_shared<const Dialer>(
      Dialer{std::move(identity), routes, MakeTlsContext(roots_pem)});
  return [dialer](Ctx ctx, std::string network, std::string address) {
    return Dial(dialer, std::move(ctx), std::move(network), std::move(address));
  };
}

}  // namespace norva::gametransport
