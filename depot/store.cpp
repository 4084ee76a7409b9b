#include "depot/store.h"

#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>

#include "base/sync.h"
#include "depot/errors.h"
#include "depot/patch_server.h"

namespace norva::depot {

namespace {
constexpr std::size_t kMaxDecoded = 4 * 1024 * 1024;
constexpr int kDecoders = 4;

// The process's one decoder: four decoding contexts in a queue. Taking one from the queue
// is the wait for a free slot.
class SharedDecoder {
 public:
  SharedDecoder() {
    for (int i = 0; i < kDecoders; ++i) contexts_.TrySend(ZSTD_createDCtx());
  }

  // Decodes every frame of `stored` into `out`, with room for `room` bytes; returns the
  // decoder's result (a length, or an error code).
  std::size_t decode(std::string_view stored, std::size_t room, std::string& out) {
    ZSTD_DCtx* dctx = *contexts_.Receive();
    std::size_t result = 0;
    out.resize_and_overwrite(room, [&](char* buf, std::size_t n) {
      result = ZSTD_decompressDCtx(dctx, buf, n, stored.data(), stored.size());
      return ZSTD_isError(result) ? 0 : result;
    });
    contexts_.TrySend(dctx);
    return result;
  }

 private:
  Channel<ZSTD_DCtx*> contexts_{kDecoders};
};

SharedDecoder& sharedDecoder() {
  static SharedDecoder* decoder = new SharedDecoder();  // made once, never released
  return *decoder;
}

bool outOfRoom(std::size_t result) {
  return ZSTD_isError(result) && ZSTD_getErrorCode(result) == ZSTD_error_dstSize_tooSmall;
}
}  // namespace

std::string ChunkPath(std::string_view id) {
  std::string path(kChunksFolder);
  path += '/';
  path += id.substr(0, 2);
  path += '/';
  path += id;
  return path;
}

Expected<std::string> Decompress(std::string_view stored, const Chunk& c) {
  const std::string_view name = short_(c.ID);
  // Room for exactly the chunk; only an object that decodes to more is decoded a second
  // time, up to the limit, so that the message can say how long it really is.
  const std::size_t room = static_cast<std::size_t>(
      std::clamp<std::int64_t>(c.Size, 0, static_cast<std::int64_t>(kMaxDecoded)));
  std::string out;
  std::size_t result = sharedDecoder().decode(stored, room, out);
  if (outOfRoom(result) && room < kMaxDecoded)
    result = sharedDecoder().decode(stored, kMaxDecoded, out);
  if (outOfRoom(result)) {
    return std::unexpected(Errorf("chunk {}: decoded size exceeds {} bytes", name, kMaxDecoded));
  }
  if (ZSTD_isError(result)) {
    return std::unexpected(Errorf("chunk {}: zstd: {}", name, ZSTD_getErrorName(result)));
  }
  if (static_cast<std::int64_t>(out.size()) != c.Size) {
    return std::unexpected(Errorf("chunk {}: {} bytes, expected {}", name, out.size(), c.Size));
  }
  if (NORVA_TRY(HashHex(out)) != c.ID)
    return std::unexpected(Wrapf(ErrChunkHash, "chunk {}", name));
  return out;
}

}  // namespace norva::depot
