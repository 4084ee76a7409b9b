/*
 * Packs and unpacks release manifests and holds the rules their contents must meet. Decoding goes
 * from the cheapest proof to the deepest: the raw bytes against the pointer, then unpacking and
 * parsing, then Validate(), and last the version. Validate() and FileFaulty() are built from the
 * same path, hash and chunk checks; the first also compares files with one another and names the
 * fault, while the second judges one file and gives a bool. CheckWindowsNames() stands apart and
 * is not part of Validate().
 */
#include "depot/manifest.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "base/strings.h"
#include "depot/hash.h"
#include "depot/manifest_json.h"
#include "net/gzip.h"

namespace norva::depot {

Expected<std::string> EncodeManifest(const Manifest& manifest) {
  return net::Gzip(ManifestJSON(manifest), 9);
}

Expected<Manifest> DecodeManifest(std::string_view raw, const Latest* pointer) {
  // The size is compared first, so bytes of the wrong length are not hashed. Both checks cover the
  // compressed bytes and come before any unpacking.
  if (pointer && (static_cast<std::int64_t>(raw.size()) != pointer->ManifestSize ||
                  NORVA_TRY(HashHex(raw)) != pointer->ManifestSHA256)) {
    return std::unexpected(Error::New("manifest does not match the signed pointer"));
  }
  net::GunzipReader content(raw, kMaxManifestJSON);
  NORVA_CHECK(content.Open());
  Manifest m;
  if (Error err = ReadManifestJSON(content, m)) {
    // A damaged or oversized stream shows to the parser as a cut document; say why.
    return std::unexpected(Wrapf(content.Err() ? content.Err() : err, "manifest unreadable"));
  }
  NORVA_CHECK(m.Validate());
  // Comes after Validate(), so a manifest with bad contents is reported for those rather than for
  // its version.
  if (pointer && m.Version != pointer->Version) {
    return std::unexpected(Error::New("manifest version differs from the pointer"));
  }
  return m;
}

std::string EncodeLatest(const Latest& latest) {
  return LatestJSON(latest);
}
std::string EncodeEnvelope(const Envelope& envelope) {
  return EnvelopeJSON(envelope);
}

// The stored form may exceed the largest chunk by 64 KiB, up to 2162688 bytes. A CSize of 0, as in
// lists cut locally, counts as faulty.
bool ChunkFaulty(const Chunk& c) {
  return !isHex(c.ID) || c.Size < 1 || c.Size > kMaxChunkSize || c.CSize < 1 ||
         c.CSize > kMaxStoredChunkSize;
}

namespace {
// A path the game folder may hold for the release: clean, and none of the engine's own.
Error checkPath(std::string_view path) {
  if (Error err = CheckRel(path)) return err;
  return CheckEngineName(path);
}

// Both callers test the chunks with ChunkFaulty first, so the sizes added here lie between 1 byte
// and 2 MiB. Without chunks the sum is 0, which fits a file of size 0.
std::int64_t chunkSum(const File& f) {
  std::int64_t sum = 0;
  for (const Chunk& c : f.Chunks) sum += c.Size;
  return sum;
}

Error validateFile(const File& f, std::unordered_set<std::string>& seen) {
  // Quoted on demand, so a file that passes costs no extra string.
  const auto q = [&] { return Quote(f.Path); };
  if (Error err = checkPath(f.Path)) return Wrapf(err, "{}", q());
  // Paths that differ only in letter case name the same file on the players' systems.
  if (!seen.insert(ToLower(f.Path)).second) return Errorf("{} listed twice", q());
  if (!isHex(f.SHA256)) return Errorf("{}: bad sha256", q());
  if (std::any_of(f.Chunks.begin(), f.Chunks.end(), ChunkFaulty)) {
    return Errorf("{}: bad chunk", q());
  }
  const std::int64_t sum = chunkSum(f);
  if (sum != f.Size) return Errorf("{}: chunks add up to {}, file is {}", q(), sum, f.Size);
  return {};
}
}  // namespace

bool FileFaulty(const File& f) {
  // The order matters: chunkSum() runs only once no chunk is faulty.
  return checkPath(f.Path) || !isHex(f.SHA256) ||
         std::any_of(f.Chunks.begin(), f.Chunks.end(), ChunkFaulty) || chunkSum(f) != f.Size;
}

Error Manifest::Validate() const {
  if (Format != kFormat) return Errorf("manifest format {}", Format);
  if (Chunker != kChunkerName) {
    return Errorf("manifest chunker {}, this launcher cuts with {}", Quote(Chunker),
                  Quote(kChunkerName));
  }
  // Shared by all files of this call, which is how validateFile() finds a path listed twice.
  std::unordered_set<std::string> seen;
  seen.reserve(Files.size());
  for (const File& f : Files) {
    if (Error err = validateFile(f, seen)) return err;
  }
  for (const std::string& d : Deleted) {
    if (Error err = checkPath(d)) return Wrapf(err, "deleted {}", Quote(d));
  }
  return {};
}

// A relative path without empty, "." or ".." elements is exactly one that lexical
// cleaning gives back unchanged, so checking the elements is the whole rule.
Error CheckRel(std::string_view path) {
  // The length is given because the text contains a zero byte; without it the view would end
  // before that byte and let it through in paths.
  constexpr std::string_view kForbidden("\\:\0", 3);
  bool clean = !path.empty() && path.find_first_of(kForbidden) == std::string_view::npos;
  // `start` may equal the size so that a trailing slash counts: "a/" gives "a" and then an empty
  // element, which fails. After the last element `start` is one past the size and the loop ends.
  for (std::size_t start = 0; clean && start <= path.size();) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view element = path.substr(start, end - start);
    clean = !element.empty() && element != "." && element != "..";
    start = end + 1;
  }
  return clean ? Error() : Error::New("not a clean relative path");
}

Error CheckEngineName(std::string_view path) {
  const std::string lower = ToLower(path);
  const std::string_view p = lower;
  // The folder is matched at the top of the path only, so "data/.norva" passes; the suffix is
  // matched at the end of the whole path.
  const bool engines = p == ".norva" || p.starts_with(".norva/") || p.ends_with(".norva-tmp");
  return engines ? Error::New("a name the update engine keeps for itself") : Error();
}

namespace {
// Looks at the part before the first dot without trailing spaces, so "nul.tar.gz" and "con .txt"
// are both devices, while "COM0" and "COM10" are not.
bool windowsDevice(std::string_view element) {
  std::string base = ToUpper(element.substr(0, element.find('.')));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL") return true;
  return base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT")) &&
         base[3] >= '1' && base[3] <= '9';
}

bool windowsHolds(std::string_view path) {
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view element = path.substr(start, end - start);
    // The empty test must come first, since back() needs at least one character.
    if (element.empty() || element.back() == '.' || element.back() == ' ' ||
        windowsDevice(element)) {
      return false;
    }
    for (char c : element) {
      // Where char is signed, bytes from 0x80 up would be negative and pass for control characters
      // without the cast.
      if (static_cast<unsigned char>(c) < 0x20 ||
          std::string_view("<>:\"|?*\\").find(c) != std::string_view::npos) {
        return false;
      }
    }
    start = end + 1;
  }
  return true;
}
}  // namespace

Error CheckWindowsNames(const std::vector<std::string_view>& paths) {
  std::unordered_map<std::string, std::string_view> folded;
  folded.reserve(paths.size());
  for (std::string_view path : paths) {
    if (!windowsHolds(path)) return Errorf("{}: a name Windows cannot hold", Quote(path));
    // On a clash try_emplace() keeps the earlier entry, so the message can name both paths. The
    // same path given twice is a clash too.
    auto [it, fresh] = folded.try_emplace(ToUpper(path), path);
    if (!fresh) {
      return Errorf("{} and {} are one file on Windows", Quote(it->second), Quote(path));
    }
  }
  return {};
}

Expected<std::string> HashHex(std::string_view bytes) {
  Sha256 h;
  h.Update(bytes);
  return h.Hex();
}

bool isHex(std::string_view text) {
  const auto hexDigit = [](char c) {
    // Setting bit 0x20 turns "A" to "F" into lower case. Digits are tested on the unchanged
    // character, because the bit would also turn 0x10 to 0x19 into "0" to "9".
    const char lower = static_cast<char>(c | 0x20);
    return (c >= '0' && c <= '9') || (lower >= 'a' && lower <= 'f');
  };
  return text.size() == 64 && std::all_of(text.begin(), text.end(), hexDigit);
}

std::string_view short_(std::string_view id) {
  return id.substr(0, 12);
}

bool VersionNewer(std::string_view a, std::string_view b) {
  if (a.empty()) return false;
  // With lengths other than 15 and neither text empty, neither version is newer than the other, so
  // the answer is false both ways round.
  if (a.size() == 15 && b.size() == 15) return a > b;
  return b.empty();
}

// Fills what DecodeManifest() compares, the size, hash and version, along with the format and the
// path; the other fields keep their defaults.
Latest AnnouncedPointer(const UpcomingRelease& u) {
  Latest l;
  l.Format = kFormat;
  l.Version = u.Version;
  l.Manifest = u.Manifest;
  l.ManifestSHA256 = u.ManifestSHA256;
  l.ManifestSize = u.ManifestSize;
  return l;
}

}  // namespace norva::depot
