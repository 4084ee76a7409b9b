// Publishing a release: a game folder cut into a chunk store, its manifest and the signed
// pointer to it, laid out exactly as the patch server serves them:
//   chunks/<2 hex>/<id>        one Zstandard object per chunk, never rewritten
//   manifests/<version>.json.gz
//   latest.json                written last, so it only ever names complete releases
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/files.h"
#include "depot/manifest.h"
#include "tools/release_key.h"

namespace norva::tools {

struct PublishOptions {
  Path src;    // the game folder; its regular files make the release
  Path store;  // created when missing; chunks already in it are reused
  std::string version;
  std::string buildId;
  std::string created;               // empty: now, as local RFC 3339 time
  std::vector<std::string> deleted;  // paths that launchers remove
  std::string label;                 // signing context label; empty: the build's label
  int level = 3;                     // Zstandard level
  int workers = 0;                   // compressing tasks; 0: one per core
  // Publish a version that launchers do not order after the store's current one (they keep
  // the installed release rather than go back to it).
  bool allowDowngrade = false;
  // Announce the release instead of making it current: its chunks and manifest are stored as
  // usual, and latest.json is signed again for the current release, naming this one as
  // upcoming so that launchers pre-load it.
  bool upcoming = false;
  std::string liveAt;     // RFC 3339, shown to nobody but carried in the announcement
  std::int64_t rate = 0;  // bytes per second one launcher may pre-load at; 0: no cap
  // Base addresses of mirrors that carry the same store; the signed pointer lists them
  // (with `upcoming`, the current pointer's mirrors are kept when none are given).
  std::vector<std::string> mirrors;
};

struct PublishProgress {
  std::int64_t files = 0;  // files cut so far, of filesTotal
  std::int64_t filesTotal = 0;
  std::int64_t bytes = 0;  // bytes cut so far, of bytesTotal
  std::int64_t bytesTotal = 0;
  std::int64_t chunksNew = 0;     // chunks written to the store
  std::int64_t chunksReused = 0;  // chunks the store (or this release) already had
  std::int64_t storedBytes = 0;   // bytes of the objects written
};

struct PublishResult {
  depot::Latest latest;  // what latest.json now says
  PublishProgress totals;
  std::vector<std::string> skipped;  // entries that are not regular files
};

// Called after each file, from the publishing tasks, one call at a time.
using PublishProgressFn = std::function<void(const PublishProgress&)>;

// The version latest.json of `store` names; empty when there is none or it is unreadable.
std::string CurrentVersion(const Path& store);

// Cuts every file of `options.src`, stores the chunks the store lacks, then writes the
// manifest and the pointer signed with `key`. Nothing is written before the folder's paths
// have passed the launcher's path rules; the pointer is not written when anything fails.
Expected<PublishResult> Publish(const PublishOptions& options, const ReleaseKey& key,
                                const PublishProgressFn& progress = nullptr);

struct PromoteOptions {
  Path store;
  std::string version;               // a release whose manifest the store holds
  std::string label;                 // signing context label; empty: the build's label
  bool allowDowngrade = false;       // as for Publish
  std::vector<std::string> mirrors;  // as for Publish: the new pointer lists these
};

// Makes a release already in the store current: signs latest.json for its manifest, with no
// announcement and the mirrors of `options`. Nothing is cut or stored again; the manifest must
// decode and every object it names must be in the store.
Expected<depot::Latest> Promote(const PromoteOptions& options, const ReleaseKey& key);

}  // namespace norva::tools
