// The records of a release and of its signed pointer, the stored manifest format, and the
// rules that every path, hash and version from the server must pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace norva::depot {

// One content-defined piece of a file.
struct Chunk {
  std::string ID;          // "h": SHA-256 of the uncompressed bytes, hex
  std::int64_t Size = 0;   // "s": uncompressed bytes, 1 to 2 MiB
  std::int64_t CSize = 0;  // "c": bytes of the stored object; 0 in lists cut locally
  bool operator==(const Chunk&) const = default;
};

struct File {
  std::string Path;  // relative, "/"-separated, clean (CheckRel)
  std::int64_t Size = 0;
  std::string SHA256;
  std::vector<Chunk> Chunks;  // in file order; their sizes add up to Size
  bool operator==(const File&) const = default;
};

inline constexpr std::string_view kChunkerName = "fastcdc-v1-128k-512k-2m";
inline constexpr int kFormat = 2;
inline constexpr std::int64_t kMaxChunkSize = 2 * 1024 * 1024;
inline constexpr std::int64_t kMaxStoredChunkSize = kMaxChunkSize + 64 * 1024;
inline constexpr std::int64_t kMaxManifestJSON = 256 * 1024 * 1024;
// Files, chunks and deleted paths of one manifest together; far beyond any real release,
// and a bound on the memory a decoded manifest takes.
inline constexpr std::size_t kMaxManifestEntries = 16 * 1024 * 1024;

struct Manifest {
  std::int64_t Format = 0;
  std::string Version;
  std::string BuildID;
  std::string Created;
  std::string Chunker;
  std::vector<File> Files;
  std::vector<std::string> Deleted;  // left out of the JSON when empty
  bool operator==(const Manifest&) const = default;

  // Nothing when acceptable, else the first fault found.
  Error Validate() const;
};

// A release the operator announces ahead of its going live, so that launchers can fetch its
// chunks in the background. Carried inside the signed pointer of the current release.
struct UpcomingRelease {
  std::string Version;
  std::string Manifest;  // the announced manifest's path on the server
  std::string ManifestSHA256;
  std::int64_t ManifestSize = 0;
  std::string LiveAt;     // RFC 3339, informational
  std::int64_t Rate = 0;  // the most bytes per second one launcher may fetch it at; 0: no cap
  bool operator==(const UpcomingRelease&) const = default;
};

// The payload of the signed release pointer.
struct Latest {
  std::int64_t Format = 0;
  std::string Version;
  std::string BuildID;
  std::string Created;
  std::string Manifest;  // the manifest's path on the server, clean and relative
  std::string ManifestSHA256;
  std::int64_t ManifestSize = 0;
  std::int64_t Files = 0;
  std::int64_t Bytes = 0;
  std::int64_t Chunks = 0;
  std::int64_t StoreBytes = 0;
  // Left out of the JSON when absent, so a pointer without one reads as it always did.
  std::optional<UpcomingRelease> Upcoming;
  // Other base addresses that carry the same manifest and chunk objects; every byte they
  // give is proved, so they need no trust. Left out of the JSON when empty.
  std::vector<std::string> Mirrors;
  bool operator==(const Latest&) const = default;
};

// The pointer an announced release would have: what its manifest is proved against.
Latest AnnouncedPointer(const UpcomingRelease& u);

// The signed wrapper that latest.json holds.
struct Envelope {
  std::string Signed;  // the JSON text of a Latest
  std::string Sig;     // Ed25519 signature, hex
};

// Compact JSON in field order, one line feed, gzip level 9.
Expected<std::string> EncodeManifest(const Manifest& manifest);
// With a pointer, `raw` must first be exactly the manifest the pointer names.
Expected<Manifest> DecodeManifest(std::string_view raw, const Latest* pointer);

// JSON of the pointer records, keys in field order, no line feed (what the release
// producer signs and stores).
std::string EncodeLatest(const Latest& latest);
std::string EncodeEnvelope(const Envelope& envelope);

// "not a clean relative path" unless `path` is clean, relative and "/"-separated.
Error CheckRel(std::string_view path);
// "a name the update engine keeps for itself" for a path inside .norva or a name ending in
// .norva-tmp, in any letter case; Validate applies it to every file and deleted path.
Error CheckEngineName(std::string_view path);
// The first of `paths` that Windows cannot hold (an element ending in "." or " ", a device
// name such as CON, NUL, COM1 or LPT1 with any extension, one of <>:"|?* or a control
// character), or the first two that NTFS takes for one file (equal once upper-cased);
// nothing when a Windows folder can hold them all.
Error CheckWindowsNames(const std::vector<std::string_view>& paths);
// True when `f` breaks a rule that needs no other file: its path, its hash, its chunks.
bool FileFaulty(const File& f);
bool ChunkFaulty(const Chunk& c);
// SHA-256 as 64 lowercase hex characters (an error only when OpenSSL fails).
Expected<std::string> HashHex(std::string_view bytes);
// Exactly 64 hex digits, either letter case.
bool isHex(std::string_view text);
// The first 12 characters of a hash text (all of it when shorter).
std::string_view short_(std::string_view id);
// Release versions of exactly 15 characters order by byte order; otherwise only
// emptiness counts.
bool VersionNewer(std::string_view a, std::string_view b);

}  // namespace norva::depot
