#include "depot/apply/state.h"

#include <nlohmann/json.hpp>

#include "depot/update.h"

namespace norva::depot {

using nlohmann::json;

Path engineDir(const Path& dir) {
  return dir / ".norva";
}
Path statePath(const Path& dir) {
  return engineDir(dir) / "state.json";
}
Path manifestCopyPath(const Path& dir) {
  return engineDir(dir) / "manifest.json.gz";
}
Path cacheDir(const Path& dir) {
  return engineDir(dir) / "cache";
}

namespace {

std::optional<statEntry> entryFrom(const json& j) {
  if (!j.is_object()) return std::nullopt;
  const auto size = j.find("size");
  const auto mtime = j.find("mtime");
  const auto sha = j.find("sha256");
  if (size == j.end() || !size->is_number_integer()) return std::nullopt;
  if (mtime == j.end() || !mtime->is_number_integer()) return std::nullopt;
  if (sha == j.end() || !sha->is_string()) return std::nullopt;
  return statEntry{size->get<std::int64_t>(), mtime->get<std::int64_t>(), sha->get<std::string>()};
}

std::string stringField(const json& j, const char* key) {
  const auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

state loadState(const Path& dir) {
  state st;
  auto raw = ReadFile(statePath(dir));
  if (!raw) return st;
  const json j = json::parse(*raw, nullptr, /*allow_exceptions=*/false);
  if (!j.is_object()) return st;
  st.Version = stringField(j, "version");
  st.BuildID = stringField(j, "build_id");
  const auto files = j.find("files");
  if (files == j.end() || !files->is_object()) return st;
  st.Files.reserve(files->size());
  for (const auto& [rel, value] : files->items()) {
    if (auto entry = entryFrom(value)) st.Files.emplace(rel, std::move(*entry));
  }
  return st;
}

Error state::save(const Path& dir) const {
  json files = json::object();
  for (const auto& [rel, e] : Files) {
    files[rel] = {{"size", e.Size}, {"mtime", e.MTime}, {"sha256", e.SHA256}};
  }
  // Written by hand to keep the keys in their documented order; a path that is not valid
  // UTF-8 is written with replacement characters (its entry is then simply not found).
  const auto text = [](const json& j) {
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
  };
  const std::string out = "{\"version\":" + text(Version) + ",\"build_id\":" + text(BuildID) +
                          ",\"files\":" + text(files) + "}";
  return writeAtomic(statePath(dir), out);
}

Error writeAtomic(const Path& path, std::string_view bytes) {
  return WriteAtomic(path, bytes, AtomicWrite{.temp_suffix = ".tmp"});
}

std::string LocalVersion(const std::string& dir) {
  return loadState(PathFromUtf8(dir)).Version;
}

}  // namespace norva::depot
