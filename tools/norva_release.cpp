// norva-release: the release producer's tool.
#include <charconv>
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "base/build_record.h"
#include "base/command_line.h"
#include "base/io.h"
#include "base/strings.h"
#include "depot/cdc.h"
#include "tools/check_store.h"
#include "tools/command_support.h"
#include "tools/fetch_command.h"
#include "tools/prune.h"
#include "tools/publish.h"
#include "tools/release_diff.h"
#include "tools/release_key.h"

namespace {

using norva::Error;
using norva::tools::Amount;
using norva::tools::PublishProgress;

// A whole decimal number, nothing else.
template <typename T>
bool ParseNumber(const std::string& text, T& out) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

int Usage() {
  std::fputs(
      "usage: norva-release keygen KEYFILE\n"
      "       norva-release chunk FILE\n"
      "       norva-release publish --src DIR --store STORE --version V --build-id B\n"
      "                             --key KEYFILE [--label L] [--created T]\n"
      "                             [--deleted PATH]... [--mirror URL]... [--level N]\n"
      "                             [--allow-downgrade]\n"
      "                             [--upcoming [--live-at RFC3339] [--rate BYTES_PER_S]]\n"
      "       norva-release promote --store STORE --version V --key KEYFILE [--label L]\n"
      "                             [--mirror URL]...\n"
      "                             [--allow-downgrade]\n"
      "       norva-release fetch --base URL --pub HEX [--label L] --dir DIR [--full-verify]\n"
      "                           [--parallel N] [--allow-downgrade]\n"
      "       norva-release diff --store STORE [--json] FROM TO\n"
      "       norva-release check-store --store STORE [--deep] [--pub HEX [--label L]]\n"
      "                                 [--mirror URL [--sample N]]\n"
      "       norva-release prune --store STORE --keep N [--older-than DURATION] [--dry-run]\n"
      "       norva-release build-record FILE\n",
      stderr);
  return 2;
}

int Fail(const Error& err) {
  fmt::print(stderr, "norva-release: {}\n", err.Message());
  return 1;
}

int BuildRecordCommand(const std::vector<std::string>& args) {
  if (args.size() != 1) return Usage();
  auto record = norva::ReadBuildRecord(norva::PathFromUtf8(args[0]));
  if (!record) return Fail(record.error());
  for (const auto& [key, value] : *record) fmt::print("{}={}\n", key, value);
  return 0;
}

int KeygenCommand(const std::vector<std::string>& args) {
  if (args.size() != 1) return Usage();
  auto key = norva::tools::ReleaseKey::Generate();
  if (!key) return Fail(key.error());
  if (Error err = key->Save(norva::PathFromUtf8(args[0]))) return Fail(err);
  auto pub = key->PublicKey();
  if (!pub) return Fail(pub.error());
  fmt::print("{}\n", norva::HexEncode(*pub));
  return 0;
}

int ChunkCommand(const std::vector<std::string>& args) {
  if (args.size() != 1) return Usage();
  auto file = norva::FileHandle::Open(norva::PathFromUtf8(args[0]));
  if (!file) return Fail(file.error());
  norva::FileReader reader(*file);
  auto cut = norva::depot::ChunkFile(reader);
  if (!cut) return Fail(cut.error());
  std::string chunks;
  for (const norva::depot::Chunk& c : cut->Chunks) {
    chunks +=
        fmt::format("{}{{\"h\": \"{}\", \"s\": {}}}", chunks.empty() ? "" : ", ", c.ID, c.Size);
  }
  fmt::print("{{\"sha256\": \"{}\", \"size\": {}, \"chunks\": [{}]}}\n", cut->SHA256, cut->Size,
             chunks);
  return 0;
}

// The flags of publish, each given as "--name VALUE" or "--name=VALUE"; --deleted and
// --mirror repeat.
std::optional<std::map<std::string, std::vector<std::string>>> ParseFlags(
    const std::vector<std::string>& args) {
  static const std::vector<std::string> known = {
      "src",     "store", "version",         "build-id", "key",     "label", "created",
      "deleted", "level", "allow-downgrade", "upcoming", "live-at", "rate",  "mirror"};
  static const std::vector<std::string> switches = {"allow-downgrade", "upcoming"};
  std::map<std::string, std::vector<std::string>> flags;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (!arg.starts_with("--")) return std::nullopt;
    arg.remove_prefix(2);
    std::string name(arg.substr(0, arg.find('=')));
    if (std::find(known.begin(), known.end(), name) == known.end()) return std::nullopt;
    if (std::find(switches.begin(), switches.end(), name) != switches.end()) {
      if (arg.size() > name.size()) return std::nullopt;
      flags[name].emplace_back();
    } else if (arg.size() > name.size()) {
      flags[name].emplace_back(arg.substr(name.size() + 1));
    } else if (i + 1 < args.size()) {
      flags[name].push_back(args[++i]);
    } else {
      return std::nullopt;
    }
    if (name != "deleted" && name != "mirror" && flags[name].size() > 1) return std::nullopt;
  }
  return flags;
}

void PrintProgress(const PublishProgress& p) {
  fmt::print(stderr, "publish: {}/{} files, {} of {}, chunks {} new, {} reused\n", p.files,
             p.filesTotal, Amount(p.bytes), Amount(p.bytesTotal), p.chunksNew, p.chunksReused);
}

int PublishCommand(const std::vector<std::string>& args) {
  auto flags = ParseFlags(args);
  if (!flags) return Usage();
  auto one = [&](const std::string& name) {
    auto it = flags->find(name);
    return it == flags->end() ? std::string() : it->second.front();
  };
  for (const char* required : {"src", "store", "version", "build-id", "key"}) {
    if (one(required).empty()) return Usage();
  }
  norva::tools::PublishOptions options;
  options.src = norva::PathFromUtf8(one("src"));
  options.store = norva::PathFromUtf8(one("store"));
  options.version = one("version");
  options.buildId = one("build-id");
  options.label = one("label");
  options.created = one("created");
  if (flags->contains("deleted")) options.deleted = flags->at("deleted");
  if (flags->contains("mirror")) options.mirrors = flags->at("mirror");
  options.allowDowngrade = flags->contains("allow-downgrade");
  if (options.version.size() != 15) {
    fmt::print(stderr,
               "publish: warning: version {} is not of the 15-character form (such as "
               "20240501-120000) that launchers order; they only tell it from no version\n",
               norva::Quote(options.version));
  }
  if (const std::string level = one("level");
      !level.empty() && !ParseNumber(level, options.level)) {
    return Usage();
  }
  options.upcoming = flags->contains("upcoming");
  options.liveAt = one("live-at");
  const std::string rate = one("rate");
  if (!options.upcoming && (!options.liveAt.empty() || !rate.empty())) return Usage();
  if (!rate.empty() && !ParseNumber(rate, options.rate)) return Usage();

  auto key = norva::tools::ReleaseKey::Load(norva::PathFromUtf8(one("key")));
  if (!key) return Fail(key.error());
  auto last = std::chrono::steady_clock::now();
  auto progress = [&](const PublishProgress& p) {
    const auto now = std::chrono::steady_clock::now();
    if (now - last < std::chrono::seconds(1)) return;
    last = now;
    PrintProgress(p);
  };
  auto result = norva::tools::Publish(options, *key, progress);
  if (!result) return Fail(result.error());
  for (const std::string& path : result->skipped) {
    fmt::print(stderr, "publish: skipped {} (not a regular file)\n", norva::Quote(path));
  }
  PrintProgress(result->totals);
  const norva::depot::Latest& l = result->latest;
  if (l.Upcoming) {
    fmt::print(stderr,
               "publish: release {} announced beside the current {}; promote it to go live\n",
               l.Upcoming->Version, l.Version);
    return 0;
  }
  fmt::print(stderr,
             "publish: release {} ({}): {} files, {} bytes, {} chunks, {} bytes in the store "
             "({} written now); manifest {}\n",
             l.Version, l.BuildID, l.Files, l.Bytes, l.Chunks, l.StoreBytes,
             result->totals.storedBytes, l.Manifest);
  return 0;
}

int PromoteCommand(const std::vector<std::string>& args) {
  const auto flags = norva::tools::ParseFlags(args, {"store", "version", "key", "label"},
                                              {"allow-downgrade"}, {"mirror"});
  if (!flags || !flags->words.empty()) return Usage();
  for (const char* required : {"store", "version", "key"}) {
    if (flags->value(required).empty()) return Usage();
  }
  norva::tools::PromoteOptions options;
  options.store = norva::PathFromUtf8(flags->value("store"));
  options.version = flags->value("version");
  options.label = flags->value("label");
  options.allowDowngrade = flags->has("allow-downgrade");
  if (flags->lists.contains("mirror")) options.mirrors = flags->lists.at("mirror");
  auto key = norva::tools::ReleaseKey::Load(norva::PathFromUtf8(flags->value("key")));
  if (!key) return Fail(key.error());
  auto latest = norva::tools::Promote(options, *key);
  if (!latest) return Fail(latest.error());
  fmt::print(stderr, "promote: release {} ({}) is current: {} files, {} bytes; manifest {}\n",
             latest->Version, latest->BuildID, latest->Files, latest->Bytes, latest->Manifest);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args = norva::CommandLineArguments(argc, argv);
  if (args.empty()) return Usage();
  const std::string command = args.front();
  args.erase(args.begin());
  if (command == "keygen") return KeygenCommand(args);
  if (command == "chunk") return ChunkCommand(args);
  if (command == "publish") return PublishCommand(args);
  if (command == "promote") return PromoteCommand(args);
  if (command == "fetch") return norva::tools::FetchCommand(args);
  if (command == "diff") return norva::tools::DiffCommand(args);
  if (command == "check-store") return norva::tools::CheckStoreCommand(args);
  if (command == "prune") return norva::tools::PruneCommand(args);
  if (command == "build-record") return BuildRecordCommand(args);
  return Usage();
}
