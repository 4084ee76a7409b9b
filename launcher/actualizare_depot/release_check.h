// The release check: the signed release pointer, read with a short deadline per attempt
// and a few attempts, and the release-signing key built into the launcher.
#pragma once

#include <atomic>
#include <chrono>
#include <string>

#include "base/error.h"
#include "depot/http.h"
#include "depot/manifest.h"

namespace norva::launcher {

// Read at each use; tests shorten them.
inline std::atomic<int> incercariIndicator{4};  // attempts, at least 1
inline std::atomic<std::chrono::milliseconds> timpPeIncercare{std::chrono::seconds(20)};
// The pause after a failed attempt that another one follows.
inline std::atomic<std::chrono::milliseconds> pauzaReincercare{std::chrono::seconds(3)};

// The 32-byte release key; a broken built-in key stops the process at once.
std::string cheiaPublica();

// The verified pointer, or the last attempt's error. A pointer refused for its signature
// is returned at once: asking again will not change that answer.
Expected<depot::Latest> citesteIndicatorul(depot::Fetcher& f);

}  // namespace norva::launcher
