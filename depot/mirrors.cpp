#include "depot/mirrors.h"

#include <algorithm>
#include <limits>
#include <unordered_set>

#include "base/strings.h"
#include "depot/errors.h"
#include "depot/patch_server.h"
#include "net/http_client.h"

namespace norva::depot {

Error CheckMirror(std::string_view url) {
  std::string_view rest = url;
  if (rest.starts_with("https://")) {
    rest.remove_prefix(8);
  } else if (rest.starts_with("http://")) {
    rest.remove_prefix(7);
  } else {
    return Errorf("mirror {}: not an http:// or https:// address", Quote(url));
  }
  const std::string_view host = rest.substr(0, rest.find('/'));
  if (host.empty() || host.starts_with(':') || host.contains('@')) {
    return Errorf("mirror {}: no host", Quote(url));
  }
  const bool plain = std::none_of(url.begin(), url.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b <= 0x20 || b == 0x7f || c == '?' || c == '#' || c == '\\';
  });
  if (!plain) {
    return Errorf("mirror {}: holds a query, a fragment, a blank or a control character",
                  Quote(url));
  }
  return {};
}

namespace {
// The address without its trailing "/" characters, as requests join it.
std::string_view trimmedBase(std::string_view base) {
  while (base.ends_with('/')) base.remove_suffix(1);
  return base;
}
}  // namespace

struct Mirrors::base {
  HTTP http;
  bool patch = false;
  bool aside = false;
  int failuresInRow = 0;
  int requests = 0;
  int answered = 0;  // requests whose body passed its proof
  int inFlight = 0;
  std::int64_t received = 0;
  Clock::duration busy{0};  // time with requests in flight, before busySince
  Clock::time_point busySince;
  std::unordered_set<Context*> tries;  // in flight, ended at once when the base goes aside
};

Mirrors::Mirrors(const HTTP& patchBase, const std::vector<std::string>& mirrors,
                 MirrorOptions options)
    : options_(options) {
  auto add = [this, &patchBase](std::string_view address, bool patch) {
    for (const auto& b : bases_) {
      if (trimmedBase(b->http.Base) == trimmedBase(address)) return;
    }
    auto b = std::make_unique<base>();
    b->http = patchBase;
    b->http.Base = std::string(address);
    b->patch = patch;
    bases_.push_back(std::move(b));
  };
  add(patchBase.Base, true);
  for (const std::string& m : mirrors) {
    if (!CheckMirror(m)) add(m, false);
  }
}

Mirrors::~Mirrors() = default;

bool Mirrors::measured(const base& b, Clock::time_point now) const {
  const Clock::duration busy = b.busy + (b.inFlight > 0 ? now - b.busySince : Clock::duration{});
  return busy >= options_.measureAfter || b.answered >= options_.measureAnswers;
}

// Bytes a second over the time the base had requests in flight: a server's total rate,
// however many requests share it.
double Mirrors::rate(const base& b, Clock::time_point now) const {
  if (!measured(b, now)) {
    double fastest = 0;
    for (const auto& other : bases_) {
      if (other.get() != &b && measured(*other, now))
        fastest = std::max(fastest, rate(*other, now));
    }
    return fastest > 0 ? fastest : 1;
  }
  const Clock::duration busy = b.busy + (b.inFlight > 0 ? now - b.busySince : Clock::duration{});
  const double seconds = std::chrono::duration<double>(busy).count();
  return seconds > 0 ? static_cast<double>(b.received) / seconds : 0;
}

bool Mirrors::healthyBesides(std::size_t i) const {
  for (std::size_t k = 0; k < bases_.size(); ++k) {
    if (k != i && !bases_[k]->aside) return true;
  }
  return false;
}

int Mirrors::pick(const std::vector<bool>& tried) const {
  const auto now = Clock::now();
  int best = -1;
  double bestFinish = 0;
  for (std::size_t i = 0; i < bases_.size(); ++i) {
    const base& b = *bases_[i];
    if (tried[i] || b.aside) continue;
    // When a request given now would be done, were the base's rate shared by all its
    // requests: the base that would end it first takes it.
    const double r = rate(b, now);
    const double finish = r > 0 ? (b.inFlight + 1) / r : std::numeric_limits<double>::infinity();
    const bool better = best < 0 || finish < bestFinish ||
                        (finish == bestFinish && b.requests < bases_[best]->requests);
    if (better) {
      best = static_cast<int>(i);
      bestFinish = finish;
    }
  }
  // The patch base is the last resort of every call, also when it was put aside.
  if (best < 0 && !tried[0]) best = 0;
  return best;
}

void Mirrors::begin(base& b) {
  if (b.inFlight++ == 0) b.busySince = Clock::now();
  ++b.requests;
}

void Mirrors::end(base& b, outcome o) {
  if (--b.inFlight == 0) b.busy += Clock::now() - b.busySince;
  switch (o) {
    case outcome::ok:
      b.failuresInRow = 0;
      ++b.answered;
      return;
    case outcome::gone:
      return;
    case outcome::failed:
      if (++b.failuresInRow < options_.failuresInARow) return;
      break;
    case outcome::badBody:
      break;
  }
  if (b.aside) return;
  b.aside = true;
  // What a mirror put aside is still sending is not waited for; the patch base's requests
  // are its last resort and run on.
  if (!b.patch) {
    for (Context* t : b.tries) t->Cancel();
  }
}

Mirrors::outcome Mirrors::failure(const Ctx& ctx, const Ctx& attempt, const Error& err) {
  // Ended by the caller, or because the base was put aside meanwhile: no new fault of the
  // base's.
  if (ctx->Done() || attempt->Done()) return outcome::gone;
  // No object is that large: as wrong as a body that fails its proof.
  if (Is(err, net::ErrBodyTooLarge)) return outcome::badBody;
  return outcome::failed;
}

Expected<std::string> Mirrors::Get(const Ctx& ctx, std::string_view rel) {
  return GetProved(ctx, rel, [](std::string_view) { return Error(); });
}

Expected<std::string> Mirrors::GetProved(const Ctx& ctx, std::string_view rel, const Proof& prove) {
  // The pointer names the mirrors: it can only come from the patch base.
  if (rel == kLatestPath) return bases_.front()->http.GetProved(ctx, rel, prove);
  std::vector<bool> tried(bases_.size(), false);
  Error patchError, last;
  for (;;) {
    base* b = nullptr;
    const Ctx attempt = WithCancel(ctx);
    net::TransferWatch watch;
    {
      std::lock_guard lock(mu_);
      const int i = pick(tried);
      if (i < 0) break;
      tried[i] = true;
      b = bases_[i].get();
      begin(*b);
      b->tries.insert(attempt.get());
      if (healthyBesides(i)) watch.stall = options_.stall;
    }
    watch.received = [this, b](std::int64_t n) {
      std::lock_guard lock(mu_);
      b->received += n;
    };
    auto body = b->http.GetWatched(attempt, rel, watch);
    Error err = body ? prove(*body) : body.error();
    const outcome o = !err ? outcome::ok : body ? outcome::badBody : failure(ctx, attempt, err);
    {
      std::lock_guard lock(mu_);
      b->tries.erase(attempt.get());
      end(*b, o);
    }
    if (o == outcome::ok) return std::move(*body);
    if (ctx->Done()) return std::unexpected(err);
    if (b->patch) patchError = err;
    last = err;
  }
  return std::unexpected(patchError ? patchError : last);
}

std::vector<Mirrors::BaseState> Mirrors::Bases() const {
  std::lock_guard lock(mu_);
  std::vector<BaseState> out;
  for (const auto& b : bases_) out.push_back({b->http.Base, b->aside, b->requests, b->received});
  return out;
}

std::shared_ptr<Fetcher> ReleaseFetcher(const std::shared_ptr<HTTP>& patchBase, const Latest& l,
                                        MirrorOptions options) {
  if (l.Mirrors.empty()) return patchBase;
  return std::make_shared<Mirrors>(*patchBase, l.Mirrors, options);
}

}  // namespace norva::depot
