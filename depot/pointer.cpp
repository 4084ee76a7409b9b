#include "depot/pointer.h"

#include <openssl/evp.h>

#include <memory>

#include "base/strings.h"
#include "depot/errors.h"
#include "depot/manifest_json.h"
#include "depot/patch_server.h"

namespace norva::depot {

namespace {
struct KeyDeleter {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct DigestDeleter {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

const unsigned char* bytes(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// Pure Ed25519: no pre-hashing, no context of the scheme's own.
bool ed25519Verifies(std::string_view pub, std::string_view message, std::string_view sig) {
  std::unique_ptr<EVP_PKEY, KeyDeleter> key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, bytes(pub), pub.size()));
  std::unique_ptr<EVP_MD_CTX, DigestDeleter> ctx(EVP_MD_CTX_new());
  return key && ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
         EVP_DigestVerify(ctx.get(), bytes(sig), sig.size(), bytes(message), message.size()) == 1;
}
}  // namespace

Expected<Latest> VerifyLatest(std::string_view raw, std::string_view pub, std::string_view label) {
  // The signed text is read in behind the label: the signed message without a second copy.
  Envelope e;
  e.Signed = label;
  if (Error err = ReadEnvelopeJSON(raw, e)) {
    return std::unexpected(Wrapf(err, "latest.json unreadable"));
  }
  const auto sig = HexDecode(e.Sig);
  if (!sig || sig->size() != 64) {
    return std::unexpected(Error::New("latest.json: bad signature field"));
  }
  if (!ed25519Verifies(pub, e.Signed, *sig)) return std::unexpected(ErrBadSignature);
  // Only a signed payload is ever read.
  Latest l;
  if (Error err = ReadLatestJSON(std::string_view(e.Signed).substr(label.size()), l)) {
    return std::unexpected(Wrapf(err, "latest.json payload"));
  }
  if (l.Format != kFormat) {
    return std::unexpected(Errorf("depot format {}, this launcher reads {}", l.Format, kFormat));
  }
  if (Error err = CheckRel(l.Manifest)) return std::unexpected(Wrapf(err, "manifest path"));
  return l;
}

Expected<Latest> FetchLatest(const Ctx& ctx, Fetcher& f, std::string_view pub,
                             std::string_view label) {
  const std::string raw = NORVA_TRY(f.Get(ctx, kLatestPath));
  auto l = VerifyLatest(raw, pub, label);
  // A pointer that fails the release key is treated as not signed with it at all.
  if (!l && Is(l.error(), ErrBadSignature)) return std::unexpected(ErrNotSigned);
  return l;
}

std::optional<std::string> ReadManifestCopy(const Path& dir) {
  const Path path = dir / PathFromUtf8(kManifestCopyPath);
  if (auto info = Stat(path); !info || info->size > kMaxBody) return std::nullopt;
  auto raw = ReadFileHead(path, kMaxBody + 1);
  if (!raw || static_cast<std::int64_t>(raw->size()) > kMaxBody) return std::nullopt;
  return std::move(*raw);
}

std::optional<LocalCopy> LocalManifest(const Path& dir, const Latest& l) {
  auto raw = ReadManifestCopy(dir);
  if (!raw) return std::nullopt;
  auto m = DecodeManifest(*raw, &l);
  if (!m) return std::nullopt;
  return LocalCopy{std::move(*m), std::move(*raw), true};
}

Expected<LocalCopy> FetchManifest(const Ctx& ctx, Fetcher& f, const Latest& l) {
  std::optional<Manifest> man;
  std::string raw = NORVA_TRY(f.GetProved(ctx, l.Manifest, [&](std::string_view body) -> Error {
    man = NORVA_TRY(DecodeManifest(body, &l));
    return {};
  }));
  return LocalCopy{std::move(*man), std::move(raw)};
}

}  // namespace norva::depot
