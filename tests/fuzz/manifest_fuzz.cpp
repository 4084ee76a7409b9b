// The manifest decoder with its checks: every accepted path stays inside the game folder,
// and an accepted manifest comes back unchanged through the encoder.
#include "base/files.h"
#include "depot/manifest.h"
#include "net/gzip.h"
#include "tests/fuzz/fuzz.h"

using namespace norva;

NORVA_FUZZ_TARGET(data, size) {
  const std::string_view text = fuzz::Text(data, size);
  // Raw gzip streams are taken as they are; anything else is the JSON to be stored.
  const bool gz = text.starts_with("\x1f\x8b");
  const auto stored = gz ? Expected<std::string>(std::string(text)) : net::Gzip(text, 0);
  if (!stored) return 0;
  auto m = depot::DecodeManifest(*stored, nullptr);
  if (!m) return 0;
  const Path game = PathFromUtf8("/game");
  for (const depot::File& f : m->Files) {
    NORVA_FUZZ_REQUIRE(!depot::CheckRel(f.Path) && !depot::CheckEngineName(f.Path));
    const std::string inside = PathToUtf8(CleanPath(game / PathFromUtf8(f.Path)));
    NORVA_FUZZ_REQUIRE(inside.starts_with("/game/"));
  }
  auto again = depot::EncodeManifest(*m);
  NORVA_FUZZ_REQUIRE(again.has_value());
  auto back = depot::DecodeManifest(*again, nullptr);
  NORVA_FUZZ_REQUIRE(back.has_value() && *back == *m);
  return 0;
}
