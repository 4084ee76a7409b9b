#include "tools/fetch_command.h"

#include <charconv>
#include <cstdio>
#include <memory>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/strings.h"
#include "depot/http.h"
#include "depot/mirrors.h"
#include "depot/pointer.h"
#include "depot/update.h"

namespace norva::tools {

namespace {

constexpr auto kPrintEvery = std::chrono::milliseconds(500);

struct fetchArgs {
  std::string base;
  std::string pub;  // raw 32 bytes
  std::optional<std::string> label;
  std::string dir;
  bool fullVerify = false;
  bool allowDowngrade = false;
  int parallel = 0;
};

int Usage() {
  std::fputs(
      "usage: norva-release fetch --base URL --pub HEX [--label L] --dir DIR [--full-verify] "
      "[--parallel N] [--allow-downgrade]\n",
      stderr);
  return 2;
}

std::optional<fetchArgs> Parse(const std::vector<std::string>& args) {
  fetchArgs out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--full-verify" || a == "--allow-downgrade") {
      (a == "--full-verify" ? out.fullVerify : out.allowDowngrade) = true;
      continue;
    }
    if (i + 1 == args.size()) return std::nullopt;
    const std::string& value = args[++i];
    if (a == "--base") {
      out.base = value;
    } else if (a == "--pub") {
      auto raw = HexDecode(value);
      if (!raw || raw->size() != 32) return std::nullopt;
      out.pub = std::move(*raw);
    } else if (a == "--label") {
      out.label = value;
    } else if (a == "--dir") {
      out.dir = value;
    } else if (a == "--parallel") {
      const auto [end, ec] =
          std::from_chars(value.data(), value.data() + value.size(), out.parallel);
      if (ec != std::errc() || end != value.data() + value.size()) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  if (out.base.empty() || out.pub.empty() || out.dir.empty()) return std::nullopt;
  return out;
}

std::string Size(std::int64_t bytes) {
  return fmt::format("{:.1f} MiB", static_cast<double>(bytes) / (1 << 20));
}

// A few lines a second on standard error, and one at every change of phase.
std::function<void(const depot::Progress&)> Printer() {
  struct last {
    std::string phase;
    Clock::time_point at{};
  };
  auto seen = std::make_shared<last>();
  return [seen](const depot::Progress& p) {
    const auto now = Clock::now();
    if (p.Phase == seen->phase && now - seen->at < kPrintEvery) return;
    seen->phase = std::string(p.Phase);
    seen->at = now;
    if (p.Phase == depot::kVerifying) {
      fmt::print(stderr, "{}: {}/{} files, {} hashed\n", p.Phase, p.FilesChecked, p.FilesTotal,
                 Size(p.BytesHashed));
      return;
    }
    if (p.Phase == depot::kPlanning) {
      fmt::print(stderr, "{}: {} files to patch, {} bytes to download\n", p.Phase, p.FilesToPatch,
                 p.BytesToDownload);
      return;
    }
    fmt::print(stderr, "{}: {}/{} files, {} of {} downloaded, {} reused, {}/s\n", p.Phase,
               p.FilesDone, p.FilesToPatch, Size(p.BytesGot), Size(p.BytesToDownload),
               Size(p.BytesReused), Size(static_cast<std::int64_t>(p.Speed)));
  };
}

std::string ResultJSON(const depot::Result& r) {
  nlohmann::ordered_json j;
  j["Version"] = r.Version;
  j["FilesPatched"] = r.FilesPatched;
  j["FilesDeleted"] = r.FilesDeleted;
  j["Downloaded"] = r.Downloaded;
  j["Reused"] = r.Reused;
  j["VerifyFailed"] = r.VerifyFailed;
  j["AlreadyLatest"] = r.AlreadyLatest;
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Expected<depot::Result> Fetch(const fetchArgs& a) {
  const Ctx ctx = Background();
  auto http = std::make_shared<depot::HTTP>();
  http->Base = a.base;
  http->Client = std::make_shared<net::HttpClient>();
  http->UserAgent = "norva-release";
  const std::string_view label = a.label ? std::string_view(*a.label) : depot::kSigningLabel;
  const depot::Latest latest = NORVA_TRY(depot::FetchLatest(ctx, *http, a.pub, label));
  // A validly signed pointer to an older release is still no reason to go back to it.
  if (const std::string installed = depot::LocalVersion(a.dir);
      !a.allowDowngrade && depot::VersionNewer(installed, latest.Version)) {
    return std::unexpected(
        Errorf("release {} is older than the installed {} (--allow-downgrade installs it)",
               Quote(latest.Version), Quote(installed)));
  }

  const std::shared_ptr<depot::Fetcher> source = depot::ReleaseFetcher(http, latest);
  std::optional<depot::LocalCopy> copy = depot::LocalManifest(PathFromUtf8(a.dir), latest);
  if (!copy) copy = NORVA_TRY(depot::FetchManifest(ctx, *source, latest));

  depot::Options opt;
  opt.Dir = a.dir;
  opt.Fetch = source;
  opt.ManifestRaw = std::move(copy->raw);
  opt.FullVerify = a.fullVerify;
  opt.Parallel = a.parallel;
  opt.Progress = Printer();
  opt.ManifestIsCopy = copy->fromCopy;
  return depot::Update(ctx, copy->manifest, std::move(opt));
}

}  // namespace

int FetchCommand(const std::vector<std::string>& args) {
  const auto parsed = Parse(args);
  if (!parsed) return Usage();
  auto result = Fetch(*parsed);
  if (!result) {
    fmt::print(stderr, "norva-release fetch: {}\n", result.error().Message());
    return 1;
  }
  fmt::print("{}\n", ResultJSON(*result));
  return 0;
}

}  // namespace norva::tools
