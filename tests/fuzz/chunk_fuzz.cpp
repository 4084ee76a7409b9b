// Chunk objects: the shared decoder against libzstd's one-shot decoder. What the reference
// decodes within 4 MiB must come back equal; nothing else may be accepted.
#include <zstd.h>

#include <string>

#include "depot/manifest.h"
#include "depot/store.h"
#include "tests/fuzz/fuzz.h"

using namespace norva;

NORVA_FUZZ_TARGET(data, size) {
  const std::string_view stored = fuzz::Text(data, size);
  static std::string reference(4 * 1024 * 1024, '\0');
  const std::size_t n =
      ZSTD_decompress(reference.data(), reference.size(), stored.data(), stored.size());
  depot::Chunk c;
  if (ZSTD_isError(n)) {
    c.ID = std::string(64, '0');
    c.Size = 1;
    NORVA_FUZZ_REQUIRE(!depot::Decompress(stored, c));
    return 0;
  }
  const std::string_view want(reference.data(), n);
  c.ID = depot::HashHex(want).value();
  c.Size = static_cast<std::int64_t>(n);
  auto got = depot::Decompress(stored, c);
  NORVA_FUZZ_REQUIRE(got.has_value() && *got == want);
  c.Size += 1;
  NORVA_FUZZ_REQUIRE(!depot::Decompress(stored, c));
  return 0;
}
