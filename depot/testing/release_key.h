// A fresh Ed25519 key pair for tests, signing release pointers the way the release
// producer does: the label, then the exact payload.
#pragma once

#include <openssl/evp.h>

#include <memory>
#include <string>
#include <string_view>

#include "base/strings.h"
#include "depot/manifest.h"
#include "depot/pointer.h"

namespace norva::depot::testing {

class TestReleaseKey {
 public:
  TestReleaseKey() {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY* key = nullptr;
    EVP_PKEY_keygen_init(ctx);
    EVP_PKEY_keygen(ctx, &key);
    EVP_PKEY_CTX_free(ctx);
    key_.reset(key);
  }

  // The 32 raw bytes of the public half.
  std::string publicKey() const {
    std::string pub(32, '\0');
    std::size_t n = pub.size();
    EVP_PKEY_get_raw_public_key(key_.get(), reinterpret_cast<unsigned char*>(pub.data()), &n);
    return pub;
  }
  std::string publicKeyHex() const { return HexEncode(publicKey()); }

  // The 64-byte signature of `message`.
  std::string sign(std::string_view message) const {
    std::string sig(64, '\0');
    std::size_t n = sig.size();
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key_.get());
    EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &n,
                   reinterpret_cast<const unsigned char*>(message.data()), message.size());
    EVP_MD_CTX_free(ctx);
    return sig;
  }

  // A latest.json document carrying `payload`, signed after `label`.
  std::string envelope(std::string_view payload, std::string_view label = kSigningLabel) const {
    return EncodeEnvelope(
        {std::string(payload), HexEncode(sign(std::string(label) + std::string(payload)))});
  }
  std::string pointer(const Latest& l, std::string_view label = kSigningLabel) const {
    return envelope(EncodeLatest(l), label);
  }

 private:
  struct KeyDeleter {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
  };
  std::unique_ptr<EVP_PKEY, KeyDeleter> key_;
};

}  // namespace norva::depot::testing
