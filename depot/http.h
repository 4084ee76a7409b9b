// The engine's one abstraction of the patch server (Fetcher) and its implementation over
// HTTP.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "net/http_client.h"

namespace norva::depot {

// Gives the bytes stored at a path relative to the patch base address. Usable from many
// tasks at once.
class Fetcher {
 public:
  virtual ~Fetcher() = default;
  virtual Expected<std::string> Get(const Ctx& ctx, std::string_view rel) = 0;
};

// The largest body the engine takes from the patch server.
inline constexpr std::int64_t kMaxBody = 64 * 1024 * 1024;

// The fetcher over HTTP GET.
struct HTTP : Fetcher {
  std::string Base;                         // patch base address; trailing "/" ignored
  std::shared_ptr<net::HttpClient> Client;  // none: a client with a 120 s time-out per call
  std::string UserAgent;                    // empty: no User-Agent header

  Expected<std::string> Get(const Ctx& ctx, std::string_view rel) override;
};

}  // namespace norva::depot
