// The content-defined chunker of releases, "fastcdc-v1-128k-512k-2m": FastCDC with
// normalised chunking over a 64-bit gear fingerprint. The release producer and the
// launcher cut with this one rule, so every constant below is part of the release format:
// changing any of them changes every chunk boundary.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/io.h"
#include "depot/manifest.h"

namespace norva::depot {

inline constexpr std::size_t kMinChunkSize = 128 * 1024;     // no cut before it
inline constexpr std::size_t kNormalChunkSize = 512 * 1024;  // the mask eases from here
// A chunk never exceeds kMaxChunkSize (2 MiB, manifest.h).
inline constexpr std::uint64_t maskHard = 0xFFFFF80000000000;  // top 21 bits, below normal
inline constexpr std::uint64_t maskEasy = 0xFFFF800000000000;  // top 17 bits, from normal on

// The 256 gear values, SplitMix64 seeded with the text "NorvaDep" read big-endian. Made
// once; the same table on every machine.
const std::array<std::uint64_t, 256>& gearTable();

// The length of the first chunk of `data`: a cut found after the first 128 KiB, else
// min(size, 2 MiB). Only the first 2 MiB are looked at.
std::size_t cutPoint(std::string_view data);

struct ChunkedFile;
// Receives each chunk the moment it is cut; the bytes are valid during the call only. An
// error it returns ends the cutting with that error.
using ChunkSink = std::function<Error(const Chunk& chunk, std::string_view bytes)>;

// Cuts a reader into chunks. Boundaries depend only on the bytes, never on how the reader
// splits its reads. The reader must outlive the chunker.
class Chunker {
 public:
  // The next chunk's bytes, which stay valid only until the next call (copy to keep
  // them); an empty view at the end of the input; the reader's error otherwise.
  Expected<std::string_view> Next();

 private:
  friend Chunker NewChunker(Reader& r);
  explicit Chunker(Reader& r);
  Error refill();

  friend Expected<ChunkedFile> ChunkFile(Reader& r, const ChunkSink& emit);

  Reader* r_;
  // Called before the window's bytes move: whoever else reads them must be done.
  std::function<void()> settle_;
  std::unique_ptr<char[]> buf_;  // the 4 MiB window
  std::size_t beg_ = 0;          // unconsumed input is buf_[beg_, end_)
  std::size_t end_ = 0;
  bool eof_ = false;
};

Chunker NewChunker(Reader& r);

// A reader cut to its end: chunks in order (CSize 0), the SHA-256 of every byte read
// (lowercase hex) and the number of bytes.
struct ChunkedFile {
  std::vector<Chunk> Chunks;
  std::string SHA256;
  std::int64_t Size = 0;
};

// Reads `r` to its end; a reader error or an error of `emit` is returned as it is.
Expected<ChunkedFile> ChunkFile(Reader& r, const ChunkSink& emit = nullptr);

}  // namespace norva::depot
