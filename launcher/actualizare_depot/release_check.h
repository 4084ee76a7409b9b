// The release check: the signed release pointer, read with a short deadline per attempt
// and a few attempts, and the release-signing key built into the launcher.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "base/error.h"
#include "depot/http.h"
#include "depot/manifest.h"

namespace norva::launcher {

struct optiuniIndicator {
  int incercariIndicator = 4;  // attempts, at least 1
  // The deadline of one attempt, request and answer together.
  std::chrono::milliseconds timpPeIncercare{std::chrono::seconds(20)};
  // The pause after a failed attempt that another one follows.
  std::chrono::milliseconds pauzaReincercare{std::chrono::seconds(3)};
  std::string cheiaPublicaFolosita{};  // the build's release-signing public key, hex
  std::string eticheta{};              // the build's signing context label of the pointer
};

// The 32-byte release key of the hex text `cheiaPublicaFolosita`; a broken built-in key
// stops the process at once.
std::string cheiaPublica(std::string_view cheiaPublicaFolosita);

// The pointer verified with o's key and label, or the last attempt's error. A pointer
// refused for its signature is returned at once: asking again will not change that answer.
Expected<depot::Latest> citesteIndicatorul(depot::Fetcher& f, const optiuniIndicator& o);

}  // namespace norva::launcher
