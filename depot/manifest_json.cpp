#include "depot/manifest_json.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <vector>

#include "base/strings.h"
#include "depot/json_reader.h"
#include "net/gzip.h"

namespace norva::depot {

// ---- writer

namespace {
constexpr char kHexDigits[] = "0123456789abcdef";

bool needsEscape(unsigned char b) {
  return b < 0x20 || b == '"' || b == '\\' || b == '<' || b == '>' || b == '&';
}

void appendEscape(std::string& out, unsigned char b) {
  switch (b) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
  }
  out += "\\u00";
  out += kHexDigits[b >> 4];
  out += kHexDigits[b & 15];
}

// Writes one object's members in the order they are given.
class ObjectWriter {
 public:
  explicit ObjectWriter(std::string& out) : out_(out) {}

  ObjectWriter& text(std::string_view key, std::string_view value) {
    name(key);
    AppendJSONString(out_, value);
    return *this;
  }
  ObjectWriter& integer(std::string_view key, std::int64_t value) {
    name(key);
    char buf[24];
    out_.append(buf, std::to_chars(buf, buf + sizeof buf, value).ptr);
    return *this;
  }
  // "[a,b,...]", or null for an empty list.
  template <typename T, typename Fn>
  ObjectWriter& list(std::string_view key, const std::vector<T>& items, Fn appendItem) {
    name(key);
    if (items.empty()) {
      out_ += "null";
      return *this;
    }
    out_ += '[';
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i > 0) out_ += ',';
      appendItem(out_, items[i]);
    }
    out_ += ']';
    return *this;
  }
  template <typename T, typename Fn>
  ObjectWriter& object(std::string_view key, const T& value, Fn appendValue) {
    name(key);
    appendValue(out_, value);
    return *this;
  }
  void end() { out_ += first_ ? "{}" : "}"; }

 private:
  void name(std::string_view key) {  // keys are plain ASCII: nothing to escape
    out_ += first_ ? "{\"" : ",\"";
    out_ += key;
    out_ += "\":";
    first_ = false;
  }

  std::string& out_;
  bool first_ = true;
};

void appendChunk(std::string& out, const Chunk& c) {
  ObjectWriter(out).text("h", c.ID).integer("s", c.Size).integer("c", c.CSize).end();
}

void appendFile(std::string& out, const File& f) {
  ObjectWriter(out)
      .text("path", f.Path)
      .integer("size", f.Size)
      .text("sha256", f.SHA256)
      .list("chunks", f.Chunks, appendChunk)
      .end();
}
}  // namespace

void AppendJSONString(std::string& out, std::string_view s) {
  out += '"';
  std::size_t done = 0;  // s[0, done) is already in `out`
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      if (needsEscape(b)) {
        out.append(s, done, i - done);
        appendEscape(out, b);
        done = i + 1;
      }
      ++i;
      continue;
    }
    const Rune r = DecodeRune(s.substr(i));
    // U+2028 and U+2029 end a line in JavaScript; escaped so the text embeds anywhere.
    const bool separator = r.code == 0x2028 || r.code == 0x2029;
    if (!r.valid || separator) {
      out.append(s, done, i - done);
      out += r.valid ? (r.code == 0x2028 ? "\\u2028" : "\\u2029") : "\\ufffd";
      done = i + r.width;
    }
    i += r.width;
  }
  out.append(s, done, s.size() - done);
  out += '"';
}

std::string ManifestJSON(const Manifest& m) {
  std::size_t chunks = 0;
  for (const File& f : m.Files) chunks += f.Chunks.size();
  std::string out;
  out.reserve(256 + m.Files.size() * 160 + chunks * 100);
  ObjectWriter w(out);
  w.integer("format", m.Format)
      .text("version", m.Version)
      .text("build_id", m.BuildID)
      .text("created", m.Created)
      .text("chunker", m.Chunker)
      .list("files", m.Files, appendFile);
  if (!m.Deleted.empty()) w.list("deleted", m.Deleted, AppendJSONString);
  w.end();
  out += '\n';
  return out;
}

namespace {
void appendUpcoming(std::string& out, const UpcomingRelease& u) {
  ObjectWriter(out)
      .text("version", u.Version)
      .text("manifest", u.Manifest)
      .text("manifest_sha256", u.ManifestSHA256)
      .integer("manifest_size", u.ManifestSize)
      .text("live_at", u.LiveAt)
      .integer("rate", u.Rate)
      .end();
}
}  // namespace

std::string LatestJSON(const Latest& l) {
  std::string out;
  ObjectWriter w(out);
  w.integer("format", l.Format)
      .text("version", l.Version)
      .text("build_id", l.BuildID)
      .text("created", l.Created)
      .text("manifest", l.Manifest)
      .text("manifest_sha256", l.ManifestSHA256)
      .integer("manifest_size", l.ManifestSize)
      .integer("files", l.Files)
      .integer("bytes", l.Bytes)
      .integer("chunks", l.Chunks)
      .integer("store_bytes", l.StoreBytes);
  if (l.Upcoming) w.object("upcoming", *l.Upcoming, appendUpcoming);
  if (!l.Mirrors.empty()) w.list("mirrors", l.Mirrors, AppendJSONString);
  w.end();
  return out;
}

std::string EnvelopeJSON(const Envelope& e) {
  std::string out;
  ObjectWriter(out).text("signed", e.Signed).text("sig", e.Sig).end();
  return out;
}

// ---- reader

namespace {

// What the next value fills.
enum class Kind : std::uint8_t {
  kIgnored,  // an unknown key: the value is skipped whole
  kInteger,  // std::int64_t
  kString,   // std::string
  kManifest,
  kFile,
  kChunk,
  kLatest,
  kUpcoming,  // std::optional<UpcomingRelease>, made present when its object begins
  kEnvelope,
  kFiles,    // std::vector<File>
  kChunks,   // std::vector<Chunk>
  kStrings,  // std::vector<std::string> of clean relative paths
  kTexts,    // std::vector<std::string>, any text
};

bool isObject(Kind k) {
  return k >= Kind::kManifest && k <= Kind::kEnvelope;
}
bool isList(Kind k) {
  return k >= Kind::kFiles;
}

// A value's destination; `name` is its key (empty for list elements and the document).
struct Slot {
  Kind kind = Kind::kIgnored;
  void* target = nullptr;
  std::string_view name;
  // A list whose last element broke a rule of its own: the manifest fails validation
  // anyway, so nothing more of the list is kept.
  bool stopped = false;
};

// The field of `object` that `key` names; an ignored slot for an unknown key.
Slot fieldOf(const Slot& object, std::string_view key) {
  auto slot = [&](Kind kind, void* target, std::string_view name) {
    return key == name ? Slot{kind, target, name} : Slot{};
  };
  auto first = [](std::initializer_list<Slot> candidates) {
    for (const Slot& s : candidates) {
      if (s.kind != Kind::kIgnored) return s;
    }
    return Slot{};
  };
  switch (object.kind) {
    case Kind::kManifest: {
      auto* m = static_cast<Manifest*>(object.target);
      return first(
          {slot(Kind::kInteger, &m->Format, "format"), slot(Kind::kString, &m->Version, "version"),
           slot(Kind::kString, &m->BuildID, "build_id"),
           slot(Kind::kString, &m->Created, "created"), slot(Kind::kString, &m->Chunker, "chunker"),
           slot(Kind::kFiles, &m->Files, "files"), slot(Kind::kStrings, &m->Deleted, "deleted")});
    }
    case Kind::kFile: {
      auto* f = static_cast<File*>(object.target);
      return first({slot(Kind::kString, &f->Path, "path"), slot(Kind::kInteger, &f->Size, "size"),
                    slot(Kind::kString, &f->SHA256, "sha256"),
                    slot(Kind::kChunks, &f->Chunks, "chunks")});
    }
    case Kind::kChunk: {
      auto* c = static_cast<Chunk*>(object.target);
      return first({slot(Kind::kString, &c->ID, "h"), slot(Kind::kInteger, &c->Size, "s"),
                    slot(Kind::kInteger, &c->CSize, "c")});
    }
    case Kind::kLatest: {
      auto* l = static_cast<Latest*>(object.target);
      return first(
          {slot(Kind::kInteger, &l->Format, "format"), slot(Kind::kString, &l->Version, "version"),
           slot(Kind::kString, &l->BuildID, "build_id"),
           slot(Kind::kString, &l->Created, "created"),
           slot(Kind::kString, &l->Manifest, "manifest"),
           slot(Kind::kString, &l->ManifestSHA256, "manifest_sha256"),
           slot(Kind::kInteger, &l->ManifestSize, "manifest_size"),
           slot(Kind::kInteger, &l->Files, "files"), slot(Kind::kInteger, &l->Bytes, "bytes"),
           slot(Kind::kInteger, &l->Chunks, "chunks"),
           slot(Kind::kInteger, &l->StoreBytes, "store_bytes"),
           slot(Kind::kUpcoming, &l->Upcoming, "upcoming"),
           slot(Kind::kTexts, &l->Mirrors, "mirrors")});
    }
    case Kind::kUpcoming: {
      auto* u = static_cast<UpcomingRelease*>(object.target);
      return first({slot(Kind::kString, &u->Version, "version"),
                    slot(Kind::kString, &u->Manifest, "manifest"),
                    slot(Kind::kString, &u->ManifestSHA256, "manifest_sha256"),
                    slot(Kind::kInteger, &u->ManifestSize, "manifest_size"),
                    slot(Kind::kString, &u->LiveAt, "live_at"),
                    slot(Kind::kInteger, &u->Rate, "rate")});
    }
    case Kind::kEnvelope: {
      auto* e = static_cast<Envelope*>(object.target);
      return first(
          {slot(Kind::kString, &e->Signed, "signed"), slot(Kind::kString, &e->Sig, "sig")});
    }
    default:
      return {};
  }
}

template <typename T>
std::vector<T>& listOf(const Slot& list) {
  return *static_cast<std::vector<T>*>(list.target);
}

std::size_t listSize(const Slot& list) {
  switch (list.kind) {
    case Kind::kFiles:
      return listOf<File>(list).size();
    case Kind::kChunks:
      return listOf<Chunk>(list).size();
    default:
      return listOf<std::string>(list).size();
  }
}

void clearList(const Slot& list) {
  switch (list.kind) {
    case Kind::kFiles:
      listOf<File>(list).clear();
      return;
    case Kind::kChunks:
      listOf<Chunk>(list).clear();
      return;
    default:
      listOf<std::string>(list).clear();
      return;
  }
}

// Whether the list's last element breaks a rule that needs no other element.
bool lastIsFaulty(const Slot& list) {
  if (listSize(list) == 0) return false;
  switch (list.kind) {
    case Kind::kFiles:
      return FileFaulty(listOf<File>(list).back());
    case Kind::kChunks:
      return ChunkFaulty(listOf<Chunk>(list).back());
    case Kind::kTexts:
      return false;
    default:
      return CheckRel(listOf<std::string>(list).back()) ||
             CheckEngineName(listOf<std::string>(list).back());
  }
}

// A list's next element, appended now; a null element stays the zero value.
Slot appendElement(const Slot& list) {
  switch (list.kind) {
    case Kind::kFiles:
      return {Kind::kFile, &listOf<File>(list).emplace_back(), {}};
    case Kind::kChunks:
      return {Kind::kChunk, &listOf<Chunk>(list).emplace_back(), {}};
    default:
      return {Kind::kString, &listOf<std::string>(list).emplace_back(), {}};
  }
}

std::string_view describe(Kind k) {
  if (k == Kind::kInteger) return "an integer";
  if (k == Kind::kString) return "a string";
  return isObject(k) ? "an object" : "a list";
}

// Fills the records straight from the reader's events, with a stack of the objects and
// lists it is in.
class RecordReader : public JSONHandler {
 public:
  explicit RecordReader(Slot document) : document_(document) {}

  // Keeps the first `n` bytes of `*text` before a string is stored there.
  void keepPrefix(const std::string* text, std::size_t n) {
    prefixed_ = text;
    prefix_ = n;
  }

  bool Want() override {
    pending_ = next();
    return pending_.kind != Kind::kIgnored;
  }
  Error Begin(bool list) override {
    if (error_) return error_;
    const Slot& s = pending_;
    if (list ? !isList(s.kind) : !isObject(s.kind))
      return mismatch(s, list ? "a list" : "an object");
    if (list) clearList(s);  // a repeated key replaces the list, as it would a value
    if (s.kind == Kind::kUpcoming) {
      // A repeated key replaces the record, as it would a value.
      auto& upcoming = *static_cast<std::optional<UpcomingRelease>*>(s.target);
      open_.push_back({s.kind, &upcoming.emplace(), s.name});
      field_ = {};
      return {};
    }
    open_.push_back(s);
    field_ = {};
    return {};
  }
  Error End() override {
    open_.pop_back();
    return {};
  }
  Error Key(std::string_view name) override {
    field_ = fieldOf(open_.back(), name);
    return {};
  }
  Expected<JSONString> String() override {
    if (error_) return std::unexpected(error_);
    const Slot& s = pending_;
    if (s.kind != Kind::kString) return std::unexpected(mismatch(s, "a string"));
    auto* text = static_cast<std::string*>(s.target);
    text->resize(text == prefixed_ ? prefix_ : 0);  // a repeated key replaces the value
    return JSONString{text, std::numeric_limits<std::size_t>::max()};
  }
  Error Integer(std::int64_t v) override {
    if (error_) return error_;
    if (pending_.kind != Kind::kInteger) return mismatch(pending_, std::to_string(v));
    *static_cast<std::int64_t*>(pending_.target) = v;
    return {};
  }
  Error Other(std::string_view text) override {
    if (error_) return error_;
    // A null list is an empty one; any other null leaves the zero value.
    if (text == "null") {
      if (isList(pending_.kind)) clearList(pending_);
      return {};
    }
    return mismatch(pending_, text == "true" || text == "false" ? "a boolean" : text);
  }

 private:
  // Where the value now starting goes.
  Slot next() {
    if (open_.empty()) return document_;
    Slot& inside = open_.back();
    if (!isList(inside.kind)) return field_;
    if (inside.stopped || (inside.stopped = lastIsFaulty(inside))) return {};
    if (++entries_ > kMaxManifestEntries) {
      error_ = Errorf("more than {} files, chunks and deleted paths", kMaxManifestEntries);
      return {Kind::kString, nullptr, {}};  // wanted, so that the next event reports it
    }
    return appendElement(inside);
  }

  // An ignored value is no mismatch; anything else records where the document went wrong.
  Error mismatch(const Slot& s, std::string_view found) {
    if (s.kind == Kind::kIgnored) return {};
    error_ = Errorf("{}expected {}, found {}", path(s), describe(s.kind), found);
    return error_;
  }

  // "files[3].chunks[0].s: " for the value at `s`; empty for the document itself.
  std::string path(const Slot& s) const {
    std::string out;
    for (const Slot& open : open_) {
      if (!isList(open.kind)) continue;
      if (!out.empty()) out += '.';
      out += open.name;
      out += '[' + std::to_string(listSize(open) - 1) + ']';
    }
    if (!s.name.empty()) {
      if (!out.empty()) out += '.';
      out += s.name;
    }
    if (!out.empty()) out += ": ";
    return out;
  }

  const Slot document_;
  std::vector<Slot> open_;  // the objects and lists entered, outermost first
  Slot field_;              // the destination of the current key's value
  Slot pending_;            // the destination of the value now being read
  std::size_t entries_ = 0;
  const std::string* prefixed_ = nullptr;
  std::size_t prefix_ = 0;
  Error error_;
};
}  // namespace

Error ReadManifestJSON(std::streambuf& in, Manifest& m) {
  RecordReader reader({Kind::kManifest, &m, {}});
  return ReadJSON(in, reader, /*whole=*/false);
}

Error ReadLatestJSON(std::string_view text, Latest& l) {
  RecordReader reader({Kind::kLatest, &l, {}});
  return ReadJSON(text, reader);
}

Error ReadEnvelopeJSON(std::string_view text, Envelope& e) {
  RecordReader reader({Kind::kEnvelope, &e, {}});
  reader.keepPrefix(&e.Signed, e.Signed.size());
  return ReadJSON(text, reader);
}

}  // namespace norva::depot
