#include "depot/hash.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include "base/strings.h"

namespace norva::depot {

struct Sha256::Impl {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  bool ok = false;  // every step so far was taken
  ~Impl() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() : impl_(std::make_unique<Impl>()) {
  impl_->ok = impl_->ctx && EVP_DigestInit_ex(impl_->ctx, EVP_sha256(), nullptr) == 1;
}
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::Update(const void* data, std::size_t n) {
  if (impl_->ok) impl_->ok = EVP_DigestUpdate(impl_->ctx, data, n) == 1;
}

Expected<std::string> Sha256::Digest() {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (!impl_->ok || EVP_DigestFinal_ex(impl_->ctx, out, &len) != 1) {
    impl_->ok = false;
    char reason[256] = "no reason given";
    if (const unsigned long code = ERR_get_error()) ERR_error_string_n(code, reason, sizeof reason);
    return std::unexpected(Errorf("sha-256: {}", reason));
  }
  return std::string(reinterpret_cast<char*>(out), len);
}

Expected<std::string> Sha256::Hex() {
  return HexEncode(NORVA_TRY(Digest()));
}

}  // namespace norva::depot
