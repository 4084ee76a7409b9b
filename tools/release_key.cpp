/*
 * Holds an Ed25519 signing key as its 32-byte seed and derives the OpenSSL key object from it anew
 * for each use. Generate and Load produce the seed, Save writes it as hex text that Load reads
 * back, and PublicKey and Sign work from it. Buffers that held the seed or its hex form are
 * overwritten before they are released.
 */
#include "tools/release_key.h"

#include <memory>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "base/strings.h"

namespace norva::tools {
namespace {

constexpr std::size_t kSeedSize = 32;
constexpr std::size_t kPublicKeySize = 32;
constexpr std::size_t kSignatureSize = 64;

using PKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using SignContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

// Yields a null pointer when OpenSSL refuses the seed; PublicKey and Sign test for that before
// using it.
PKey PrivateKey(const std::string& seed) {
  return PKey(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr,
                                           reinterpret_cast<const unsigned char*>(seed.data()),
                                           seed.size()),
              EVP_PKEY_free);
}

// Overwrites a copy of the seed before its memory is given back.
struct Wiped {
  std::string text;
  // OPENSSL_cleanse is used because a plain memset just before the memory is freed may be
  // optimized away.
  ~Wiped() { OPENSSL_cleanse(text.data(), text.size()); }
};

}  // namespace

Expected<ReleaseKey> ReleaseKey::Generate() {
  std::string seed(kSeedSize, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(seed.data()), kSeedSize) != 1) {
    return std::unexpected(Error::New("no random bytes for a new key"));
  }
  return ReleaseKey(std::move(seed));
}

Expected<ReleaseKey> ReleaseKey::Load(const Path& file) {
  Wiped raw{NORVA_TRY(ReadFile(file))};
  std::optional<std::string> seed = HexDecode(TrimSpace(raw.text));
  if (!seed || seed->size() != kSeedSize) {
    // Hex of the wrong length has still been decoded, so those bytes are wiped before the error is
    // returned.
    if (seed) OPENSSL_cleanse(seed->data(), seed->size());
    return std::unexpected(
        Errorf("{}: not an Ed25519 seed of 64 hex characters", PathToUtf8(file)));
  }
  return ReleaseKey(std::move(*seed));
}

ReleaseKey::~ReleaseKey() {
  OPENSSL_cleanse(seed_.data(), seed_.size());
}

Error ReleaseKey::Save(const Path& file) const {
  // Exclusive creation fails if the file exists, so an earlier key is kept. The mode applies from
  // creation on, with no moment at which others could open the file.
  OpenMode mode{
      .read = false, .write = true, .create = true, .exclusive = true, .permissions = 0600};
  FileHandle out = NORVA_TRY(FileHandle::Open(file, mode));
  Wiped text{HexEncode(seed_) + "\n"};
  if (Error err = out.WriteAll(text.text.data(), text.text.size())) {
    (void)out.Close();
    (void)RemoveFile(file);  // a partial key file would block the next attempt
    return err;
  }
  // Closing can report a write error too, so its result is passed on.
  return out.Close();
}

Expected<std::string> ReleaseKey::PublicKey() const {
  PKey key = PrivateKey(seed_);
  std::string pub(kPublicKeySize, '\0');
  // OpenSSL reads the buffer's capacity from size and stores the written length there.
  std::size_t size = pub.size();
  if (!key || EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char*>(pub.data()),
                                          &size) != 1) {
    return std::unexpected(Error::New("ed25519: no public key for the seed"));
  }
  return pub;
}

Expected<std::string> ReleaseKey::Sign(std::string_view message) const {
  PKey key = PrivateKey(seed_);
  SignContext ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  std::string sig(kSignatureSize, '\0');
  std::size_t size = sig.size();
  // No digest is named because Ed25519 does its own hashing; OpenSSL supports it only through the
  // one-shot EVP_DigestSign.
  if (!key || !ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &size,
                     reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1) {
    return std::unexpected(Error::New("ed25519: signing failed"));
  }
  return sig;
}

}  // namespace norva::tools
