// The release-signing key: an Ed25519 seed kept in a file of its own as 64 hex characters.
// The seed never leaves this object except into that file: no accessor returns it and no
// error message quotes it.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "base/files.h"

namespace norva::tools {

class ReleaseKey {
 public:
  // A new key from the system's cryptographic random source.
  static Expected<ReleaseKey> Generate();
  // Reads a key file written by Save (surrounding white space is ignored).
  static Expected<ReleaseKey> Load(const Path& file);

  ReleaseKey(const ReleaseKey&) = default;
  ReleaseKey& operator=(const ReleaseKey&) = default;
  ~ReleaseKey();

  // Creates `file` with mode 0600; an existing file is never overwritten.
  Error Save(const Path& file) const;
  // The 32-byte public key, raw.
  Expected<std::string> PublicKey() const;
  // The 64-byte pure Ed25519 signature of `message`, raw.
  Expected<std::string> Sign(std::string_view message) const;

 private:
  explicit ReleaseKey(std::string seed) : seed_(std::move(seed)) {}
  std::string seed_;
};

}  // namespace norva::tools
