// gzip, for the stored manifest and the crash reports: one-shot compression and a reader that
// inflates on demand, so that a reader of the content never holds more of it than it asks for.
#pragma once

#include <cstdint>
#include <streambuf>
#include <string>
#include <string_view>

#include <zlib.h>

#include "base/error.h"

namespace norva::net {

// One gzip stream of `data` at `level` (0 to 9), with a header that names no file, no
// time and no operating system, so the same input gives the same bytes everywhere.
Expected<std::string> Gzip(std::string_view data, int level);

// The decompressed content of one gzip stream, as a stream buffer that inflates as it is
// read and ends after `limit` bytes. `raw` must outlive the reader.
class GunzipReader : public std::streambuf {
 public:
  GunzipReader(std::string_view raw, std::int64_t limit);
  ~GunzipReader() override;
  GunzipReader(const GunzipReader&) = delete;
  GunzipReader& operator=(const GunzipReader&) = delete;

  // Reads the gzip header; its error is what a caller reports as a header fault.
  Error Open();
  // Why the content ended early: a damaged or cut stream, or the limit; empty otherwise.
  const Error& Err() const { return err_; }

 protected:
  int_type underflow() override;

 private:
  // Inflates into the buffer once; returns the number of bytes produced.
  std::size_t inflateSome();

  std::string_view rest_;  // input not yet handed to zlib
  const std::int64_t limit_;
  std::int64_t left_;  // bytes the limit still allows
  z_stream zs_{};
  gz_header header_{};
  bool initialised_ = false;
  bool ended_ = false;
  Error err_;
  char buf_[64 * 1024];
};

}  // namespace norva::net
