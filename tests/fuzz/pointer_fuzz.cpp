// The signed pointer: nothing unsigned is accepted, and a signed payload is accepted only
// with format 2 and a clean manifest path.
#include "base/strings.h"
#include "depot/manifest.h"
#include "depot/pointer.h"
#include "tests/fuzz/fuzz.h"
#include "tools/release_key.h"

using namespace norva;

NORVA_FUZZ_TARGET(data, size) {
  static const tools::ReleaseKey key = tools::ReleaseKey::Generate().value();
  static const std::string pub = key.PublicKey().value();
  const std::string_view text = fuzz::Text(data, size);
  // As the document: no fuzzer forges a signature.
  NORVA_FUZZ_REQUIRE(!depot::VerifyLatest(text, pub));
  // As the payload, signed.
  const depot::Envelope e{
      std::string(text),
      HexEncode(key.Sign(std::string(depot::kSigningLabel) + std::string(text)).value())};
  auto l = depot::VerifyLatest(depot::EncodeEnvelope(e), pub);
  if (l) NORVA_FUZZ_REQUIRE(l->Format == 2 && !depot::CheckRel(l->Manifest));
  return 0;
}
