/*
 * Reads the pointer and the manifests of a store, gathers the chunks they list into one map keyed
 * by ID, and checks each stored object against its entry from several tasks. Checker carries the
 * state between steps: pointer() and manifests() fill the map, objects() works through it, and the
 * mirror and unlisted steps compare against what was gathered. Problems collect as text in one
 * report, which done() sorts and hands over. The command turns flags into options, prints the
 * report and derives the exit status.
 */
#include "tools/check_store.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "base/strings.h"
#include "depot/http.h"
#include "depot/mirrors.h"
#include "depot/patch_server.h"
#include "depot/store.h"
#include "net/http_client.h"
#include "tools/command_support.h"
#include "tools/store_reader.h"

namespace norva::tools {

namespace {

// A chunk as the manifests list it, with the first manifest that does.
struct Listed {
  depot::Chunk chunk;
  std::string manifest;
};

class Checker {
 public:
  explicit Checker(const CheckOptions& options) : options_(options) {
    if (options_.mirror) {
      mirror_.Base = *options_.mirror;
      mirror_.Client = std::make_shared<net::HttpClient>();
    }
  }

  // Takes mu_ itself, and the mutex is not recursive, so a caller that already holds the lock
  // would deadlock.
  void fault(std::string text) {
    std::lock_guard lock(mu_);
    report_.faults.push_back(std::move(text));
  }

  // The pointer and the manifest it names, proved against each other.
  void pointer() {
    auto latest = ReadPointer(options_.store, options_.pub, options_.label);
    if (!latest) return fault(latest.error().Message());
    auto man = ReadManifest(options_.store, latest->Manifest, &*latest);
    if (!man) return fault(man.error().Message());
    report_.current = latest->Version;
    // Noted only once the manifest has been read. One that fails above stays out of pointed_, so
    // manifests() can still try it without the pointer and list its objects.
    pointed_.push_back(latest->Manifest);
    manifestRels_.push_back(latest->Manifest);
    list(*man, latest->Manifest);
    if (latest->Upcoming) announced(*latest);
  }

  // The release the pointer announces, proved against its announcement.
  void announced(const depot::Latest& latest) {
    const depot::UpcomingRelease& up = *latest.Upcoming;
    // A wrong order is recorded without returning, so the announced manifest and its objects are
    // still checked.
    if (!depot::VersionNewer(up.Version, latest.Version)) {
      fault(fmt::format("{}: announced release {} does not come after the current {}",
                        depot::kLatestPath, Quote(up.Version), Quote(latest.Version)));
    }
    // The path comes out of the pointer's data, so it must pass before it is used to open anything
    // in the store.
    if (Error err = depot::CheckRel(up.Manifest)) {
      return fault(
          fmt::format("{}: announced manifest path: {}", depot::kLatestPath, err.Message()));
    }
    // The announcement is reshaped as a pointer so that ReadManifest can hold the manifest to it,
    // just as it does for the current release.
    const depot::Latest pointer = depot::AnnouncedPointer(up);
    auto man = ReadManifest(options_.store, up.Manifest, &pointer);
    if (!man) return fault(man.error().Message());
    report_.upcoming = up.Version;
    pointed_.push_back(up.Manifest);
    manifestRels_.push_back(up.Manifest);
    list(*man, up.Manifest);
  }

  // Must run after pointer(): the manifests in pointed_ are skipped here, or they would be counted
  // twice in releases. One unreadable manifest does not keep the others from being read.
  void manifests() {
    auto releases = ListReleases(options_.store);
    if (!releases) return fault(releases.error().Message());
    for (const StoredRelease& r : *releases) {
      // Read already, with its pointer.
      if (std::find(pointed_.begin(), pointed_.end(), r.rel) != pointed_.end()) continue;
      auto man = ReadManifest(options_.store, r.rel);
      if (!man) {
        fault(man.error().Message());
        continue;
      }
      // The version inside the manifest must match the one the store lists it under. On a mismatch
      // its chunks are listed all the same.
      if (man->Version != r.version) {
        fault(fmt::format("{}: holds release {}", r.rel, Quote(man->Version)));
      }
      manifestRels_.push_back(r.rel);
      list(*man, r.rel);
    }
  }

  void objects(const CheckProgressFn& progress) {
    std::vector<const Listed*> todo;
    for (const auto& [id, listed] : listed_) {
      todo.push_back(&listed);
      report_.totals.bytesTotal += listed.chunk.CSize;
    }
    report_.totals.objectsTotal = static_cast<std::int64_t>(todo.size());
    pickSample(todo);
    std::atomic<std::size_t> next = 0;
    auto work = [&] {
      // Each task claims the next index atomically, so no object is checked twice. With 3 objects
      // and 8 tasks, five tasks draw an index of 3 or more and end at once.
      for (std::size_t k; (k = next++) < todo.size();) {
        // Runs outside the lock, both to let the tasks read files in parallel and because check()
        // may call fault(), which locks.
        check(*todo[k]);
        std::lock_guard lock(mu_);
        ++report_.totals.objects;
        // Adds the listed size even when the object is missing or has another size, so that bytes
        // ends exactly at bytesTotal.
        report_.totals.bytes += todo[k]->chunk.CSize;
        report_.totals.faults = static_cast<std::int64_t>(report_.faults.size());
        if (progress) progress(report_.totals);
      }
    };
    // hardware_concurrency() may return 0 when the count is unknown; the max keeps at least one
    // task.
    const int workers = options_.workers > 0
                            ? options_.workers
                            : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    // Declared after next and work, so the jthreads are joined before those are destroyed. The
    // method therefore returns only when all objects are checked.
    std::vector<std::jthread> tasks;
    for (int t = 0; t < workers; ++t) tasks.emplace_back(work);
  }

  // The manifests the mirror must serve as they lie in the store.
  void mirrorManifests() {
    if (!options_.mirror) return;
    for (const std::string& rel : manifestRels_) {
      auto stored = ReadFile(options_.store / PathFromUtf8(rel));
      if (!stored) continue;  // a fault of the store, found already
      compareWithMirror(rel, *stored);
      ++report_.mirroredManifests;
    }
  }

  // Objects that no manifest lists: not a fault, but what a prune would remove.
  void unlisted() {
    // Needs the full listed_ map. Objects belonging only to a manifest that could not be read
    // count as unlisted too.
    Error err = ForEachObject(options_.store, [&](const StoredObject& o) {
      if (!listed_.contains(o.id)) {
        ++report_.unlisted;
        report_.unlistedBytes += o.size;
      }
      return Error();
    });
    if (err) fault(err.Message());
  }

  // Sorting makes the output independent of which task finished first. The faults are counted
  // again because the steps after objects() may have added some. The report is moved out, so the
  // checker is used up afterwards.
  CheckReport done() {
    std::sort(report_.faults.begin(), report_.faults.end());
    report_.totals.faults = static_cast<std::int64_t>(report_.faults.size());
    return std::move(report_);
  }

 private:
  void list(const depot::Manifest& man, const std::string& rel) {
    ++report_.releases;
    for (const depot::File& f : man.Files) {
      for (const depot::Chunk& c : f.Chunks) {
        // The first manifest to list an ID keeps the entry; a later one must describe the chunk
        // identically. An object shared by several releases is thus checked and counted once.
        const auto [it, fresh] = listed_.try_emplace(c.ID, Listed{c, rel});
        if (fresh || it->second.chunk == c) continue;
        fault(fmt::format("{}: chunk {} is listed as {} bytes stored, {} in {}", rel,
                          depot::short_(c.ID), c.CSize, it->second.chunk.CSize,
                          it->second.manifest));
      }
    }
  }

  // The objects asked of the mirror: all, or `sample` of them at random.
  void pickSample(const std::vector<const Listed*>& todo) {
    if (!options_.mirror) return;
    std::vector<const Listed*> picked;
    // With 348 objects, a sample of 50 picks 50 different ones, while 0 or 400 takes all 348.
    if (options_.sample <= 0 || options_.sample >= static_cast<std::int64_t>(todo.size())) {
      picked = todo;
    } else {
      std::sample(todo.begin(), todo.end(), std::back_inserter(picked), options_.sample,
                  std::mt19937_64(std::random_device()()));
    }
    asked_.insert(picked.begin(), picked.end());
    report_.mirroredObjects = static_cast<std::int64_t>(picked.size());
  }

  // A failed request is a fault just like a differing answer. Both sizes are given, though they
  // may be equal when only the content differs.
  void compareWithMirror(const std::string& rel, std::string_view stored) {
    auto answer = mirror_.Get(Background(), rel);
    if (!answer) return fault(fmt::format("mirror {}: {}", mirror_.Base, answer.error().Message()));
    if (*answer == stored) return;
    fault(fmt::format("mirror {}: {}: answers {} bytes that are not the store's {}", mirror_.Base,
                      rel, answer->size(), stored.size()));
  }

  // Goes from cheap to costly: existence, kind and size come from the file's metadata, and the
  // content is read only for a deep check or a mirror comparison. The early returns mean that a
  // missing or wrongly sized object is never asked of the mirror.
  void check(const Listed& l) {
    const std::string rel = depot::ChunkPath(l.chunk.ID);
    const Path path = options_.store / PathFromUtf8(rel);
    auto info = Stat(path);
    if (!info) {
      const bool missing = Is(info.error(), ErrNotExist);
      return fault(fmt::format("{}: {} (listed by {})", rel,
                               missing ? "missing" : info.error().Message(), l.manifest));
    }
    if (info->kind != FileKind::kRegular) return fault(rel + ": not a file");
    if (info->size != l.chunk.CSize) {
      return fault(
          fmt::format("{}: {} bytes, {} says {}", rel, info->size, l.manifest, l.chunk.CSize));
    }
    const bool ask = asked_.contains(&l);
    if (!options_.deep && !ask) return;
    auto stored = ReadFile(path);
    if (!stored) return fault(fmt::format("{}: {}", rel, stored.error().Message()));
    if (options_.deep) {
      if (auto plain = depot::Decompress(*stored, l.chunk); !plain) {
        fault(fmt::format("{}: {}", rel, plain.error().Message()));
      }
    }
    if (ask) compareWithMirror(rel, *stored);
  }

  // Held by reference, so the caller's options must outlive the checker.
  const CheckOptions& options_;
  std::mutex mu_;
  // Guarded by mu_ while the checking tasks run; the other steps run on one thread.
  CheckReport report_;
  std::vector<std::string> pointed_;      // the manifests read with a pointer
  std::map<std::string, Listed> listed_;  // by ID, so objects are checked in path order
  std::vector<std::string> manifestRels_;
  depot::HTTP mirror_;
  std::set<const Listed*> asked_;  // of the mirror; filled before the checking tasks start
};

int CheckStoreUsage() {
  std::fputs(
      "usage: norva-release check-store --store STORE [--deep] [--pub HEX [--label L]]\n"
      "                                 [--mirror URL [--sample N]]\n",
      stderr);
  return 2;
}

}  // namespace

// The order matters: both manifest steps must finish before objects() takes its list, and before
// the mirror and unlisted steps rely on it.
CheckReport CheckStore(const CheckOptions& options, const CheckProgressFn& progress) {
  Checker checker(options);
  checker.pointer();
  checker.manifests();
  checker.objects(progress);
  checker.mirrorManifests();
  checker.unlisted();
  return checker.done();
}

int CheckStoreCommand(const std::vector<std::string>& args) {
  const auto flags = ParseFlags(args, {"store", "pub", "label", "mirror", "sample"}, {"deep"});
  if (!flags || flags->value("store").empty() || !flags->words.empty()) return CheckStoreUsage();
  CheckOptions options;
  options.store = PathFromUtf8(flags->value("store"));
  options.deep = flags->has("deep");
  if (flags->values.contains("mirror")) {
    options.mirror = flags->value("mirror");
    if (Error err = depot::CheckMirror(*options.mirror)) {
      fmt::print(stderr, "check-store: {}\n", err.Message());
      return CheckStoreUsage();
    }
  }
  if (flags->values.contains("sample")) {
    const std::string n = flags->value("sample");
    // The whole text must be a number: "12x" stops before the end and is refused. So is 0, which
    // in the options means all, and a sample without a mirror.
    const auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), options.sample);
    if (!options.mirror || ec != std::errc() || end != n.data() + n.size() || options.sample < 1)
      return CheckStoreUsage();
  }
  options.label = flags->value("label");
  if (flags->values.contains("pub")) {
    options.pub = HexDecode(flags->value("pub"));
    // A raw key of 32 bytes, so 64 hex digits on the command line.
    if (!options.pub || options.pub->size() != 32) return CheckStoreUsage();
  }
  Pace pace;
  // Calls arrive one at a time under the checker's lock, so pace needs no lock of its own.
  const CheckReport report = CheckStore(options, [&](const CheckProgress& p) {
    if (!pace.due()) return;
    fmt::print(stderr, "check-store: {}/{} objects, {} of {}, {} faults\n", p.objects,
               p.objectsTotal, Amount(p.bytes), Amount(p.bytesTotal), p.faults);
  });
  // Faults go to stdout and everything else to stderr, so the list can be piped on its own.
  for (const std::string& f : report.faults) fmt::print("{}\n", f);
  const CheckProgress& t = report.totals;
  fmt::print(stderr, "check-store: {}/{} objects, {} of {}, {} faults\n", t.objects, t.objectsTotal,
             Amount(t.bytes), Amount(t.bytesTotal), t.faults);
  fmt::print(stderr,
             "check-store: current release {}, {} manifests, {} objects {}; {} objects ({}) "
             "that no manifest lists\n",
             report.current.empty() ? "unknown" : report.current, report.releases, t.objects,
             options.deep ? "decompressed and hashed" : "sized", report.unlisted,
             Amount(report.unlistedBytes));
  if (!report.upcoming.empty())
    fmt::print(stderr, "check-store: announced release {}\n", report.upcoming);
  if (options.mirror) {
    fmt::print(stderr, "check-store: mirror {}: {} objects and {} manifests compared\n",
               *options.mirror, report.mirroredObjects, report.mirroredManifests);
  }
  return report.faults.empty() ? 0 : 1;
}

}  // namespace norva::tools
