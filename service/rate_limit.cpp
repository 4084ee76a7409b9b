/*
 * Reads limits from text and counts requests against token buckets that are refilled on demand: no
 * timer runs, each visit adds what the time since the last one earned. Allow holds one mutex while
 * it prunes a table at its cap, fetches the address bucket and then the source bucket, and takes
 * tokens only after both checks have passed.
 */
#include "service/rate_limit.h"

#include <algorithm>
#include <charconv>

#include "base/strings.h"

namespace norva::service {
namespace {

std::optional<double> number(std::string_view text) {
  double v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || v < 0) return std::nullopt;
  return v;
}

// With 5 per second and a burst of 20, 3 tokens become 13 after two seconds and stop at 20 after
// ten; a `now` earlier than `from` adds nothing.
double refilled(const RateLimit& limit, double tokens, Clock::time_point from,
                Clock::time_point now) {
  const double seconds = std::chrono::duration<double>(now - from).count();
  return std::min(limit.burst, tokens + std::max(0.0, seconds) * limit.perSecond);
}

}  // namespace

Expected<RateLimit> ParseRateLimit(std::string_view text) {
  if (text == "0") return RateLimit{};
  const std::size_t slash = text.find('/');
  const auto rate = number(text.substr(0, slash));
  const auto burst =
      slash == std::string_view::npos ? std::nullopt : number(text.substr(slash + 1));
  // A burst under 1 could never hold the whole token that Allow asks for.
  if (!rate || !burst || *rate <= 0 || *burst < 1) {
    return std::unexpected(
        Errorf("rate limit {}: expected RATE/BURST such as 5/20, or 0", Quote(text)));
  }
  return RateLimit{*rate, *burst};
}

RateLimiter::Bucket& RateLimiter::bucket(Table& t, std::string key, const RateLimit& limit,
                                         Clock::time_point now) {
  auto [it, fresh] = t.try_emplace(std::move(key), Bucket{limit.burst, now});
  if (!fresh) {
    it->second.tokens = refilled(limit, it->second.tokens, it->second.at, now);
    it->second.at = now;
  }
  return it->second;
}

void RateLimiter::forgetFull(Table& t, const RateLimit& limit, Clock::time_point now) {
  if (t.size() < options_.maxTracked) return;
  std::erase_if(t, [&](const auto& entry) {
    // A full bucket equals the one a newcomer gets, so forgetting it changes no answer.
    return refilled(limit, entry.second.tokens, entry.second.at, now) >= limit.burst;
  });
  // Still full of active sources: forgetting them all errs on the side of the players.
  if (t.size() >= options_.maxTracked) t.clear();
}

bool RateLimiter::Allow(std::string_view address, std::string_view userAgent,
                        Clock::time_point now) {
  const RateLimit& perAddress = options_.perAddress;
  const RateLimit& perSource = options_.perSource;
  std::lock_guard lock(mu_);
  Bucket* a = nullptr;
  Bucket* s = nullptr;
  if (perAddress.perSecond > 0) {
    forgetFull(addresses_, perAddress, now);
    a = &bucket(addresses_, std::string(address), perAddress, now);
    // Leaving here keeps a refused address from adding source entries.
    if (a->tokens < 1) return false;
  }
  if (perSource.perSecond > 0) {
    forgetFull(sources_, perSource, now);
    std::string key(address);
    // The NUL keeps "ab" with "c" apart from "a" with "bc".
    key += '\0';
    key += userAgent;
    s = &bucket(sources_, std::move(key), perSource, now);
    if (s->tokens < 1) return false;
  }
  if (a) a->tokens -= 1;
  if (s) s->tokens -= 1;
  return true;
}

}  // namespace norva::service
