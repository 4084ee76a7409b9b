// Incremental SHA-256 (OpenSSL EVP, which uses the CPU's SHA instructions).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"

namespace norva::depot {

// An incremental SHA-256 hasher, used by one task at a time. A step that OpenSSL refuses
// spoils the digest: the result is then that error, never a wrong hash.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;

  void Update(const void* data, std::size_t n);
  void Update(std::string_view bytes) { Update(bytes.data(), bytes.size()); }
  // The digest as 64 lowercase hex characters; the hasher is spent afterwards.
  Expected<std::string> Hex();
  // The raw 32-byte digest; the hasher is spent afterwards.
  Expected<std::string> Digest();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace norva::depot
