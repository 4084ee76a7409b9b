// Go-live from a pre-load: the update to an announced release after its chunks were
// pre-loaded, against the same update downloading from a local server and against an
// update taken wholly from local files, and the pre-load's rate against the cap.
// bench/preload.sh prepares the stores and runs it.
// usage: preload_bench --store STORE --local-store STORE_C --work DIR
//   STORE: a release current and one announced with a rate; STORE_C: the same current
//   release and, current, one whose every byte lies in the first one's files.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/files.h"
#include "depot/http.h"
#include "depot/preload.h"
#include "depot/update.h"
#include "tools/patch_server.h"
#include "tools/store_reader.h"

namespace {

using namespace norva;
using Seconds = std::chrono::duration<double>;
constexpr double kWindow = 10;  // seconds over which the rate is held

[[noreturn]] void die(const std::string& what) {
  fmt::print(stderr, "preload_bench: {}\n", what);
  std::exit(1);
}

template <typename T>
T must(Expected<T> v, const std::string& what) {
  if (!v) die(what + ": " + v.error().Message());
  return std::move(*v);
}

struct served {
  std::unique_ptr<tools::PatchServer> server;
  std::shared_ptr<depot::HTTP> fetch;
};

served serve(const Path& store) {
  tools::PatchServerOptions o;
  o.store = store;
  served s{must(tools::PatchServer::Start(o), "patch server"), std::make_shared<depot::HTTP>()};
  s.fetch->Base = s.server->BaseURL();
  s.fetch->Client = std::make_shared<net::HttpClient>();
  return s;
}

depot::Manifest announced(const Path& store, const depot::Latest& l) {
  if (!l.Upcoming) die(fmt::format("{} announces no release", PathToUtf8(store)));
  const depot::Latest pointer = depot::AnnouncedPointer(*l.Upcoming);
  return must(tools::ReadManifest(store, pointer.Manifest, &pointer), "announced manifest");
}

struct timedRun {
  double seconds = 0;
  depot::Result result;
};

// Reads every file under `dir`, so that each timed run finds its folder in the page cache
// whatever ran before it (the data of all runs together need not fit there).
void warm(const Path& dir) {
  std::string buf(1 << 20, '\0');
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    auto f = FileHandle::Open(e.path());
    if (!f) continue;
    for (;;) {
      auto n = f->Read(buf.data(), buf.size());
      if (!n || *n == 0) break;
    }
  }
}

timedRun update(const Path& dir, const depot::Manifest& man, std::shared_ptr<depot::Fetcher> f) {
  ::sync();  // each run starts with nothing of the last one's still to write
  if (Stat(dir)) warm(dir);
  depot::Options o;
  o.Dir = PathToUtf8(dir);
  o.Fetch = std::move(f);
  const auto t0 = std::chrono::steady_clock::now();
  depot::Result r = must(depot::Update(Background(), man, std::move(o)), "update " + man.Version);
  return {Seconds(std::chrono::steady_clock::now() - t0).count(), std::move(r)};
}

// The largest share of the cap that any window of kWindow seconds took, from the times at
// which the bytes were stored.
double worstWindow(const std::vector<std::pair<double, std::int64_t>>& stored, double cap) {
  double worst = 0;
  for (std::size_t i = 0; i < stored.size(); ++i) {
    std::int64_t bytes = 0;
    for (std::size_t j = i; j < stored.size() && stored[j].first < stored[i].first + kWindow; ++j)
      bytes += stored[j].second;
    worst = std::max(worst, static_cast<double>(bytes) / (cap * kWindow));
  }
  return worst;
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> flags;
  for (int i = 1; i + 1 < argc; i += 2) flags[argv[i]] = argv[i + 1];
  if (argc != 7 || !flags.contains("--store") || !flags.contains("--local-store") ||
      !flags.contains("--work")) {
    std::fputs("usage: preload_bench --store STORE --local-store STORE_C --work DIR\n", stderr);
    return 2;
  }
  const Path store = PathFromUtf8(flags["--store"]);
  const Path local_store = PathFromUtf8(flags["--local-store"]);
  const Path work = PathFromUtf8(flags["--work"]);

  const depot::Latest l = must(tools::ReadPointer(store), "pointer");
  const depot::Manifest a = must(tools::ReadManifest(store, l.Manifest, &l), "current manifest");
  const depot::Manifest b = announced(store, l);
  const depot::Latest lc = must(tools::ReadPointer(local_store), "pointer of the local store");
  const depot::Manifest c = must(tools::ReadManifest(local_store, lc.Manifest, &lc), "manifest C");
  served remote = serve(store);
  served local = serve(local_store);

  const Path preloaded = work / "golive", downloading = work / "download", copying = work / "local";
  for (const Path& dir : {preloaded, downloading, copying}) {
    (void)RemoveAll(dir);
    const timedRun install = update(dir, a, remote.fetch);
    fmt::print("install A into {}: {:.2f} s\n", PathToUtf8(dir.filename()), install.seconds);
  }

  // The pre-load at the announcement's rate, timed by the bytes it stored.
  std::vector<std::pair<double, std::int64_t>> stored;
  std::int64_t last = 0;
  depot::PreloadOptions p;
  p.Dir = PathToUtf8(preloaded);
  p.Fetch = remote.fetch;
  p.Rate = l.Upcoming->Rate;
  const auto t0 = std::chrono::steady_clock::now();
  p.Progress = [&](const depot::PreloadProgress& pp) {
    if (pp.Have > last)
      stored.emplace_back(Seconds(std::chrono::steady_clock::now() - t0).count(), pp.Have - last);
    last = pp.Have;
  };
  const depot::PreloadResult pre = must(depot::Preload(Background(), b, std::move(p)), "pre-load");
  const double preload_s = Seconds(std::chrono::steady_clock::now() - t0).count();
  fmt::print("pre-load of B: {} chunks, {} bytes in {:.2f} s: {:.0f} B/s against a cap of {} B/s\n",
             pre.Fetched, pre.Downloaded, preload_s, pre.Downloaded / preload_s, l.Upcoming->Rate);
  if (p.Rate > 0) {
    fmt::print("pre-load: the busiest {:.0f} s took {:.3f} of the cap\n", kWindow,
               worstWindow(stored, static_cast<double>(l.Upcoming->Rate)));
  }

  const timedRun golive = update(preloaded, b, remote.fetch);
  const timedRun fetched = update(downloading, b, remote.fetch);
  const timedRun copied = update(copying, c, local.fetch);
  fmt::print("go-live A -> B from the pre-load: {:.2f} s, {} bytes downloaded, {} reused\n",
             golive.seconds, golive.result.Downloaded, golive.result.Reused);
  fmt::print("update A -> B downloading: {:.2f} s, {} bytes downloaded\n", fetched.seconds,
             fetched.result.Downloaded);
  fmt::print("update A -> C from local files: {:.2f} s, {} bytes downloaded, {} reused\n",
             copied.seconds, copied.result.Downloaded, copied.result.Reused);
  fmt::print("go-live / local files: {:.2f} (goal at most 1.2); go-live / downloading: {:.2f}\n",
             golive.seconds / copied.seconds, golive.seconds / fetched.seconds);
  for (const Path& dir : {preloaded, downloading, copying}) (void)RemoveAll(dir);
  return 0;
}
