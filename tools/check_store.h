// `norva-release check-store`: whether every release a store names can be installed from
// it as it stands.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/files.h"

namespace norva::tools {

struct CheckOptions {
  Path store;
  bool deep = false;               // also decompress and hash every object
  std::optional<std::string> pub;  // raw public key: verify the pointer's signature
  std::string label;               // signing label; empty: the build's
  int workers = 0;                 // checking tasks; 0: one per core
  // A mirror's base address: every kept manifest and (a sample of) the objects they list
  // must come from it over HTTP with the store's exact bytes.
  std::optional<std::string> mirror;
  std::int64_t sample = 0;  // objects asked of the mirror, picked at random; 0: all
};

struct CheckProgress {
  std::int64_t objects = 0;  // objects checked so far, of objectsTotal
  std::int64_t objectsTotal = 0;
  std::int64_t bytes = 0;  // their stored bytes, of bytesTotal
  std::int64_t bytesTotal = 0;
  std::int64_t faults = 0;
};

struct CheckReport {
  std::vector<std::string> faults;  // each "path: what is wrong", by path
  std::string current;              // the version the pointer names; empty when unreadable
  std::string upcoming;             // the version it announces, when that manifest proves
  std::int64_t releases = 0;        // manifests read
  CheckProgress totals;
  std::int64_t unlisted = 0;  // objects no manifest lists
  std::int64_t unlistedBytes = 0;
  std::int64_t mirroredObjects = 0;  // objects asked of the mirror
  std::int64_t mirroredManifests = 0;
};

// Called from the checking tasks, one call at a time.
using CheckProgressFn = std::function<void(const CheckProgress&)>;

// Reads the pointer and every manifest of the store and checks each object they list.
// Faults are findings, not failures: only an unreadable store folder ends the check early
// (as a fault of its own).
CheckReport CheckStore(const CheckOptions& options, const CheckProgressFn& progress = nullptr);

// check-store --store STORE [--deep] [--pub HEX [--label L]] [--mirror URL [--sample N]].
// Returns the exit status: 0
// when the store is sound, 1 on any fault, 2 on a usage error.
int CheckStoreCommand(const std::vector<std::string>& args);

}  // namespace norva::tools
