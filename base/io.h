// A source of bytes read in order.
#pragma once

#include <cstddef>

#include "base/error.h"
#include "base/files.h"

namespace norva {

class Reader {
 public:
  virtual ~Reader() = default;
  // Reads up to `n` bytes into `buf`; 0 means the end of the input.
  virtual Expected<std::size_t> read(void* buf, std::size_t n) = 0;
};

// Reads an open file from its current position.
class FileReader : public Reader {
 public:
  explicit FileReader(FileHandle& file) : file_(file) {}
  Expected<std::size_t> read(void* buf, std::size_t n) override { return file_.Read(buf, n); }

 private:
  FileHandle& file_;
};

}  // namespace norva
