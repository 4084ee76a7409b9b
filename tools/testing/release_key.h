// A fresh release key for tests, signing release pointers as the publisher does: the label,
// then the exact payload. Only the public half and signatures leave it.
#pragma once

#include <string>
#include <string_view>

#include "base/strings.h"
#include "depot/manifest.h"
#include "depot/pointer.h"
#include "tools/release_key.h"

namespace norva::tools::testing {

class TestReleaseKey {
 public:
  TestReleaseKey() : key_(ReleaseKey::Generate().value()) {}

  // The 32 raw bytes of the public half.
  std::string publicKey() const { return key_.PublicKey().value(); }
  std::string publicKeyHex() const { return HexEncode(publicKey()); }

  // The 64-byte signature of `message`.
  std::string sign(std::string_view message) const { return key_.Sign(message).value(); }

  // A latest.json document carrying `payload`, signed after `label`.
  std::string envelope(std::string_view payload,
                       std::string_view label = depot::kSigningLabel) const {
    return depot::EncodeEnvelope(
        {std::string(payload), HexEncode(sign(std::string(label) + std::string(payload)))});
  }
  std::string pointer(const depot::Latest& l, std::string_view label = depot::kSigningLabel) const {
    return envelope(depot::EncodeLatest(l), label);
  }

 private:
  ReleaseKey key_;
};

}  // namespace norva::tools::testing
