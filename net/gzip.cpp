#include "net/gzip.h"

#include <algorithm>
#include <limits>

namespace norva::net {

namespace {
// zlib counts input in 32-bit units; larger inputs are handed over in pieces.
constexpr std::size_t kMaxPiece = std::numeric_limits<uInt>::max() / 2;

void feed(z_stream& zs, std::string_view& rest) {
  if (zs.avail_in != 0 || rest.empty()) return;
  const std::size_t n = std::min(rest.size(), kMaxPiece);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(rest.data()));
  zs.avail_in = static_cast<uInt>(n);
  rest.remove_prefix(n);
}

Error zlibError(const z_stream& zs, int rc) {
  return Errorf("gzip: {}", zs.msg ? zs.msg : zError(rc));
}
}  // namespace

Expected<std::string> Gzip(std::string_view data, int level) {
  z_stream zs{};
  if (int rc = deflateInit2(&zs, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY); rc != Z_OK) {
    return std::unexpected(zlibError(zs, rc));
  }
  gz_header header{};
  header.os = 255;  // unknown
  deflateSetHeader(&zs, &header);

  std::string out;
  out.reserve(deflateBound(&zs, static_cast<uLong>(std::min(data.size(), kMaxPiece))));
  std::size_t used = 0;
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    feed(zs, data);
    if (out.size() - used < 64 * 1024)
      out.resize(used + std::max<std::size_t>(64 * 1024, used / 2));
    zs.next_out = reinterpret_cast<Bytef*>(out.data() + used);
    zs.avail_out = static_cast<uInt>(out.size() - used);
    rc = deflate(&zs, data.empty() ? Z_FINISH : Z_NO_FLUSH);
    used = out.size() - zs.avail_out;
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
      Error err = zlibError(zs, rc);
      deflateEnd(&zs);
      return std::unexpected(err);
    }
  }
  deflateEnd(&zs);
  out.resize(used);
  return out;
}

GunzipReader::GunzipReader(std::string_view raw, std::int64_t limit)
    : rest_(raw), limit_(limit), left_(limit) {}

GunzipReader::~GunzipReader() {
  if (initialised_) inflateEnd(&zs_);
}

Error GunzipReader::Open() {
  if (int rc = inflateInit2(&zs_, 15 + 16); rc != Z_OK) return zlibError(zs_, rc);
  initialised_ = true;
  inflateGetHeader(&zs_, &header_);
  const std::size_t n = inflateSome();
  // zlib reads the whole header before it produces a byte.
  if (header_.done != 1) return err_ ? err_ : Error::New("gzip: unexpected EOF");
  setg(buf_, buf_, buf_ + n);
  return {};
}

std::size_t GunzipReader::inflateSome() {
  while (!ended_ && !err_) {
    feed(zs_, rest_);
    zs_.next_out = reinterpret_cast<Bytef*>(buf_);
    zs_.avail_out = sizeof buf_;
    const int rc = inflate(&zs_, Z_NO_FLUSH);
    std::size_t n = sizeof buf_ - zs_.avail_out;
    if (rc == Z_STREAM_END) {
      ended_ = true;
    } else if (rc == Z_BUF_ERROR && zs_.avail_in == 0 && rest_.empty()) {
      err_ = Error::New("gzip: unexpected EOF");
    } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
      err_ = zlibError(zs_, rc);
    }
    if (static_cast<std::int64_t>(n) > left_) {
      n = static_cast<std::size_t>(left_);
      err_ = Errorf("decompressed content larger than {} bytes", limit_);
    }
    left_ -= static_cast<std::int64_t>(n);
    if (n > 0) return n;
  }
  return 0;
}

GunzipReader::int_type GunzipReader::underflow() {
  if (gptr() == egptr()) {
    const std::size_t n = inflateSome();
    if (n == 0) return traits_type::eof();
    setg(buf_, buf_, buf_ + n);
  }
  return traits_type::to_int_type(*gptr());
}

}  // namespace norva::net
