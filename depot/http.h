// The engine's one abstraction of the patch server (Fetcher) and its implementation over
// HTTP.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "net/http_client.h"

namespace norva::depot {

// Proves that a body is the object asked for; an error names what is wrong with it.
using Proof = std::function<Error(std::string_view body)>;

// Gives the bytes stored at a path relative to the patch base address. Usable from many
// tasks at once.
class Fetcher {
 public:
  virtual ~Fetcher() = default;
  virtual Expected<std::string> Get(const Ctx& ctx, std::string_view rel) = 0;
  // A body that passed `prove`. `prove` sees every body received, in the order received; a
  // fetcher with several sources may give a body that fails it to another source, and this
  // one returns the proof's error.
  virtual Expected<std::string> GetProved(const Ctx& ctx, std::string_view rel, const Proof& prove);
};

// The largest body the engine takes from the patch server.
inline constexpr std::int64_t kMaxBody = 64 * 1024 * 1024;

// The fetcher over HTTP GET.
struct HTTP : Fetcher {
  std::string Base;                         // patch base address; trailing "/" ignored
  std::shared_ptr<net::HttpClient> Client;  // none: a client with a 120 s time-out per call
  std::string UserAgent;                    // empty: no User-Agent header

  Expected<std::string> Get(const Ctx& ctx, std::string_view rel) override;
  // As Get, with the transfer watched.
  Expected<std::string> GetWatched(const Ctx& ctx, std::string_view rel,
                                   const net::TransferWatch& watch);
};

}  // namespace norva::depot
