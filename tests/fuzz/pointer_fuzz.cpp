// The signed pointer: nothing unsigned is accepted, and a signed payload is accepted only
// with format 2 and a clean manifest path.
#include "depot/manifest.h"
#include "depot/pointer.h"
#include "tests/fuzz/fuzz.h"
#include "tools/testing/release_key.h"

using namespace norva;

NORVA_FUZZ_TARGET(data, size) {
  static const tools::testing::TestReleaseKey key;
  static const std::string pub = key.publicKey();
  const std::string_view text = fuzz::Text(data, size);
  // As the document: no fuzzer forges a signature.
  NORVA_FUZZ_REQUIRE(!depot::VerifyLatest(text, pub));
  // As the payload, signed.
  auto l = depot::VerifyLatest(key.envelope(text), pub);
  if (l) NORVA_FUZZ_REQUIRE(l->Format == 2 && !depot::CheckRel(l->Manifest));
  return 0;
}
