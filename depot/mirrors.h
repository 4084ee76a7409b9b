// A fetcher over the patch base and the mirrors its signed pointer names. Manifests and
// chunk objects are proved by their hashes, so any base may carry them; the pointer itself
// only ever comes from the patch base.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "depot/http.h"
#include "depot/manifest.h"

namespace norva::depot {

struct MirrorOptions {
  // A request to a base from which no byte arrived for this long, while another base is
  // healthy, is abandoned and given to another base. 0: never.
  std::chrono::milliseconds stall{10'000};
  // Failures in a row (no connection, a status other than 200, a time-out, a stall) after
  // which a base is put aside for the rest of the run. A body that fails its proof puts its
  // base aside at once.
  int failuresInARow = 2;
  // A base has shown its throughput once it had requests in flight this long, or answered
  // this many; until then it is treated as the fastest base measured, and bases alike take
  // turns.
  std::chrono::milliseconds measureAfter{1'000};
  int measureAnswers = 4;
};

// Nothing when `url` can serve as a mirror: an http:// or https:// address with a host and
// without query, fragment, blanks or control characters.
Error CheckMirror(std::string_view url);

// Spreads requests over the healthy bases by the throughput each has shown, at most one
// request per call at a time (so the caller's own bound on parallel calls bounds them all).
// A failed try on a mirror goes to the next healthy base at once; a call fails only once
// the patch base itself has failed in it, with the patch base's error, so that a caller's
// retries and waits apply to the patch base alone, as without mirrors. A base that was put
// aside is still the patch base's fallback: the patch base is tried in every call that
// finds no healthy mirror left. Usable from many tasks at once.
class Mirrors final : public Fetcher {
 public:
  // Mirrors share `patchBase`'s client and User-Agent. A mirror that fails CheckMirror, or
  // names a base already listed, is left out.
  Mirrors(const HTTP& patchBase, const std::vector<std::string>& mirrors,
          MirrorOptions options = {});
  ~Mirrors() override;

  Expected<std::string> Get(const Ctx& ctx, std::string_view rel) override;
  Expected<std::string> GetProved(const Ctx& ctx, std::string_view rel,
                                  const Proof& prove) override;

  struct BaseState {
    std::string base;
    bool putAside = false;
    int requests = 0;           // requests started
    std::int64_t received = 0;  // body bytes received
  };
  // The patch base first, then the mirrors in their order.
  std::vector<BaseState> Bases() const;

 private:
  struct base;
  // How a request ended, for its base: answered, failed, sent a body that is not the
  // object, or was ended by something else.
  enum class outcome { ok, failed, badBody, gone };

  // What a request that got no body says of its base.
  static outcome failure(const Ctx& ctx, const Ctx& attempt, const Error& err);

  // Under mu_: the base for the next try, or -1 when every candidate was tried.
  int pick(const std::vector<bool>& tried) const;
  bool healthyBesides(std::size_t i) const;
  double rate(const base& b, Clock::time_point now) const;
  bool measured(const base& b, Clock::time_point now) const;
  void begin(base& b);
  void end(base& b, outcome o);

  MirrorOptions options_;
  mutable std::mutex mu_;
  std::vector<std::unique_ptr<base>> bases_;  // the patch base first
};

// Where the manifest and the chunks of the release `l` names come from: `patchBase` alone
// when `l` lists no mirror, else `patchBase` and the mirrors together.
std::shared_ptr<Fetcher> ReleaseFetcher(const std::shared_ptr<HTTP>& patchBase, const Latest& l,
                                        MirrorOptions options = {});

}  // namespace norva::depot
