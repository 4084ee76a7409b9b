/*
 * Each call builds a separate client, so connections are shared only by handing the returned
 * pointer on, not by calling again.
 */
#include "launcher/actualizare_depot/client_http.h"

namespace norva::launcher {

std::shared_ptr<net::HttpClient> clientHTTP() {
  return std::make_shared<net::HttpClient>(net::HttpClientOptions{
      .timeout = std::chrono::seconds(120),
      .idleTimeout = std::chrono::seconds(90),
      .maxIdlePerHost = 16,
      .proxyFromEnvironment = true,
  });
}

}  // namespace norva::launcher
