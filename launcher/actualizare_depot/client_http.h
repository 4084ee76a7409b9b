// The HTTP client of one update flow; the crash report makes its own the same way.
#pragma once

#include <memory>

#include "depot/http.h"

namespace norva::launcher {

// A new client: proxy from HTTP_PROXY, HTTPS_PROXY and NO_PROXY (either letter case), at
// most 16 idle connections kept, idle connections dropped after 90 s, 120 s for a whole
// request. Every task that uses it shares its connections.
std::shared_ptr<net::HttpClient> clientHTTP();

}  // namespace norva::launcher
