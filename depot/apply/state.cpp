/*
 * Keeps the record of a game folder's installed version and known file hashes as JSON, and builds
 * the paths of the engine's own folder. Loading streams the text through a SAX reader that tracks
 * its nesting depth and adds a file entry once its object closes with the three fields present and
 * well typed. Saving writes the same layout by hand, so the field names and depths in the writer
 * and the reader have to change together. The writer replaces the old file atomically.
 */
#include "depot/apply/state.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "depot/manifest_json.h"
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
Path preloadDir(const Path& dir) {
  return engineDir(dir) / "preload";
}

namespace {

// Fills a state from the parser's events, keeping no tree of the document: the file of a
// large game folder has tens of thousands of entries.
class stateReader : public json::json_sax_t {
 public:
  explicit stateReader(state& st) : st_(st) {}

  bool null() override { return value(kind::other); }
  bool boolean(bool) override { return value(kind::other); }
  bool number_integer(json::number_integer_t v) override {
    number_ = v;
    return value(kind::integer);
  }
  bool number_unsigned(json::number_unsigned_t v) override {
    // A number too large for int64 counts as the wrong type, which spoils its entry instead of
    // wrapping to a negative size or time.
    if (v > static_cast<json::number_unsigned_t>(INT64_MAX)) return value(kind::other);
    number_ = static_cast<std::int64_t>(v);
    return value(kind::integer);
  }
  bool number_float(json::number_float_t, const std::string&) override {
    return value(kind::other);
  }
  bool string(std::string& v) override {
    text_ = std::move(v);
    return value(kind::text);
  }
  bool binary(json::binary_t&) override { return value(kind::other); }
  bool start_object(std::size_t) override {
    // At depth 2 inside "files" a new file entry opens, so whatever the previous one left behind
    // is cleared.
    if (depth_ == 2 && inFiles_) entry_ = {};
    // Called before the depth grows, so the object counts as a value of the enclosing level:
    // "size":{} marks its entry bad.
    value(kind::other);
    ++depth_;
    return true;
  }
  bool key(std::string& k) override {
    if (depth_ == 1) topKey_ = k, inFiles_ = k == "files";
    if (depth_ == 2 && inFiles_) rel_ = k;
    if (depth_ == 3) field_ = k;
    return true;
  }
  bool end_object() override {
    --depth_;
    // The depth is already lowered: an entry's fields stand at depth 3, so its closing brace
    // arrives here with 2.
    if (depth_ == 2 && inFiles_ && entry_.complete()) st_.Files[rel_] = entry_.e;
    return true;
  }
  bool start_array(std::size_t) override {
    value(kind::other);
    ++depth_;
    return true;
  }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  enum class kind { integer, text, other };

  // A value that stands at the current depth (a nested object or array counts as "other").
  bool value(kind k) {
    if (depth_ == 1 && k == kind::text) {
      if (topKey_ == "version") st_.Version = text_;
      if (topKey_ == "build_id") st_.BuildID = text_;
    }
    if (depth_ == 3 && inFiles_) entry_.set(field_, k, number_, text_);
    return true;
  }

  struct pending {
    statEntry e;
    int seen = 0;  // bits: size, mtime, sha256
    bool bad = false;
    void set(const std::string& field, kind k, std::int64_t n, const std::string& t) {
      if (field == "size") {
        // A wrong type leaves an older number in `n`, but `bad` is never cleared within an entry,
        // so that number is not stored.
        bad |= k != kind::integer, e.Size = n, seen |= 1;
      } else if (field == "mtime") {
        bad |= k != kind::integer, e.MTime = n, seen |= 2;
      } else if (field == "sha256") {
        bad |= k != kind::text, e.SHA256 = t, seen |= 4;
      }
    }
    // The bits 1, 2 and 4 add up to 7; an entry without sha256 stops at 3 and is dropped.
    bool complete() const { return !bad && seen == 7; }
  };

  state& st_;
  int depth_ = 0;
  bool inFiles_ = false;
  std::string topKey_;
  std::string rel_;
  std::string field_;
  std::int64_t number_ = 0;
  std::string text_;
  pending entry_;
};

}  // namespace

state loadState(const Path& dir) {
  auto raw = ReadFile(statePath(dir));
  if (!raw) return {};
  state st;
  stateReader reader(st);
  // A syntax error discards what was read so far, so a damaged file never yields a partial state.
  if (!json::sax_parse(*raw, &reader)) return {};
  return st;
}

Error state::save(const Path& dir) const {
  std::vector<const std::pair<const std::string, statEntry>*> sorted;
  sorted.reserve(Files.size());
  for (const auto& entry : Files) sorted.push_back(&entry);
  // The map has no fixed order; sorting by path makes equal states give identical bytes.
  std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->first < b->first; });
  std::string out = "{\"version\":";
  AppendJSONString(out, Version);
  out += ",\"build_id\":";
  AppendJSONString(out, BuildID);
  out += ",\"files\":{";
  for (const auto* entry : sorted) {
    // Only the opening of "files" leaves a '{' at the end, since a finished entry ends in '}', so
    // the first entry gets no comma.
    if (out.back() != '{') out += ',';
    AppendJSONString(out, entry->first);
    out += fmt::format(":{{\"size\":{},\"mtime\":{},\"sha256\":", entry->second.Size,
                       entry->second.MTime);
    AppendJSONString(out, entry->second.SHA256);
    out += '}';
  }
  out += "}}";
  return writeAtomic(statePath(dir), out);
}

Error writeAtomic(const Path& path, std::string_view bytes) {
  return WriteFileAtomically(path, bytes, AtomicWrite{.tempSuffix = ".tmp"});
}

std::string LocalVersion(const std::string& dir) {
  return loadState(PathFromUtf8(dir)).Version;
}

}  // namespace norva::depot
