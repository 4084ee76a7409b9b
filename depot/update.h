// The update engine's entry point: brings a game folder to exactly the release a
// validated manifest describes, reusing every byte it already has.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "depot/http.h"
#include "depot/manifest.h"

namespace norva::depot {

// The phases of a run, in the order a run passes through them.
using Phase = std::string_view;
inline constexpr Phase kVerifying = "verifying";
inline constexpr Phase kPlanning = "planning";
inline constexpr Phase kDownloading = "downloading";
inline constexpr Phase kCleanup = "cleanup";
inline constexpr Phase kDone = "done";

// A snapshot of a run.
struct Progress {
  depot::Phase Phase;
  std::int64_t FilesChecked = 0;
  std::int64_t FilesTotal = 0;
  std::int64_t BytesHashed = 0;
  std::string File;
  std::int64_t FilesDone = 0;
  std::int64_t FilesToPatch = 0;
  std::int64_t BytesGot = 0;
  std::int64_t BytesToDownload = 0;
  std::int64_t BytesReused = 0;
  double Speed = 0;  // bytes per second
  std::chrono::nanoseconds Elapsed{0};
};

struct Options {
  std::string Dir;                 // the game folder (UTF-8)
  std::shared_ptr<Fetcher> Fetch;  // where chunk objects come from
  // Where a manifest file lives locally; absent: at its manifest path.
  std::function<std::string(std::string_view)> Target;
  // Called right before an assembled file replaces the old one.
  std::function<Error(std::string_view)> BeforeReplace;
  // Tests' stand-in for a file system that refuses: called with the path of each file the
  // patch step is about to create; an error fails that file as the creation's own would.
  // Spelled as the standard path (base's Path): X11's `None` macro breaks base/files.h.
  std::function<Error(const std::filesystem::path&)> BeforeCreate;
  // Whether cleanup may delete a file; absent: nothing is deleted.
  std::function<bool(std::string_view)> CanDelete;
  std::optional<std::string> ManifestRaw;  // the manifest's stored bytes as received
  bool FullVerify = false;                 // hash every file, ignoring remembered hashes
  int Parallel = 0;                        // chunk downloads at once; <= 0 means 8
  // Called one snapshot at a time; must not call back into the engine.
  std::function<void(const depot::Progress&)> Progress;
  // `ManifestRaw` is the folder's own copy of the installed manifest, as LocalManifest
  // read it: the release installed before is this one, and the copy is not read again.
  bool ManifestIsCopy = false;
  // The unit of the pause between attempts of a chunk download: attempt k waits k times it.
  std::chrono::milliseconds RetryWait = std::chrono::seconds(2);
  // The least time between two progress reports while verifying and while downloading;
  // the reports at phase and file boundaries always go through.
  std::chrono::milliseconds VerifyReportInterval = std::chrono::milliseconds(100);
  std::chrono::milliseconds DownloadReportInterval = std::chrono::milliseconds(150);
};

struct Result {
  std::string Version;
  std::int64_t FilesPatched = 0;
  std::int64_t FilesDeleted = 0;
  std::int64_t Downloaded = 0;  // compressed bytes received, retries included
  std::int64_t Reused = 0;      // bytes copied from local files
  std::vector<std::string> VerifyFailed;
  bool AlreadyLatest = false;
};

// Blocks until the run has ended. On failure nothing is lost: the next run continues.
// Two runs on one folder must not overlap: they would share the state file, the files being
// assembled and the chunk cache, and each would take the other's work for damage. Nothing
// here stops them (no lock is taken on the folder); the caller keeps to one run at a time.
// The launcher runs the engine only while it holds the tunnel, so two launchers of one
// build in one logon session never overlap; launchers of other sessions or of another game
// TLS identity, and `norva-release fetch`, are not kept apart.
norva::Expected<Result> Update(const Ctx& ctx, const Manifest& man, Options opt);

// The version recorded as installed in the game folder's state (empty when none).
std::string LocalVersion(const std::string& dir);

}  // namespace norva::depot
