#include "launcher/actualizare_depot/client_http.h"

namespace norva::launcher {

std::shared_ptr<net::HttpClient> clientHTTP() {
  return std::make_shared<net::HttpClient>(net::HttpClientOptions{
      .timeout = std::chrono::seconds(120),
      .idle_timeout = std::chrono::seconds(90),
      .max_idle_per_host = 16,
      .proxy_from_environment = true,
  });
}

}  // namespace norva::launcher
