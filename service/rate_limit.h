// Per-source rate limits of the intake, as token buckets: one per client address and
// User-Agent together (one launcher), and one per address alone, with room for the many
// players behind one address. Each instance of the service counts its own.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/context.h"
#include "base/error.h"

namespace norva::service {

struct RateLimit {
  double perSecond = 0;  // 0: no limit
  double burst = 0;      // requests a quiet source may send at once
};

// "RATE/BURST" such as "5/20", or "0" for no limit.
Expected<RateLimit> ParseRateLimit(std::string_view text);

struct RateLimitOptions {
  RateLimit perSource{5, 20};
  RateLimit perAddress{200, 400};
  // Sources remembered at once; a full table forgets those whose bucket has filled again.
  std::size_t maxTracked = 200000;
};

// Shared by every request task.
class RateLimiter {
 public:
  explicit RateLimiter(const RateLimitOptions& options = {}) : options_(options) {}
  // True when the request may go on; then it took a token from both buckets. A refused
  // request takes nothing.
  bool Allow(std::string_view address, std::string_view userAgent, Clock::time_point now);

 private:
  struct Bucket {
    double tokens = 0;
    Clock::time_point at;
  };
  using Table = std::unordered_map<std::string, Bucket>;
  static Bucket& bucket(Table& t, std::string key, const RateLimit& limit, Clock::time_point now);
  void forgetFull(Table& t, const RateLimit& limit, Clock::time_point now);

  RateLimitOptions options_;
  std::mutex mu_;
  Table sources_;    // guarded by mu_; address, NUL, User-Agent
  Table addresses_;  // guarded by mu_
};

}  // namespace norva::service
