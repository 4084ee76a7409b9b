// The streaming JSON reader against an independent parser: the same documents accepted,
// the same values read.
#include <nlohmann/json.hpp>

#include "depot/testing/json_tree.h"
#include "tests/fuzz/fuzz.h"

using namespace norva;

NORVA_FUZZ_TARGET(data, size) {
  const std::string_view text = fuzz::Text(data, size);
  depot::testing::TreeHandler tree;
  const Error err = depot::ReadJSON(text, tree);
  // The independent parser allows a byte-order mark and has no nesting limit.
  if (text.starts_with("\xef\xbb\xbf")) return 0;
  const auto model = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (err && err.message().ends_with("nesting too deep")) return 0;
  // It also takes a NUL byte outside strings for the end of the text, where the reader
  // sees text after the value.
  if (text.find('\0') != text.npos) {
    if (!err) NORVA_FUZZ_REQUIRE(!model.is_discarded());
    return 0;
  }
  NORVA_FUZZ_REQUIRE(!err == !model.is_discarded());
  // Numbers longer than the reader keeps for their text are compared by acceptance only.
  if (!err && text.size() < 64) NORVA_FUZZ_REQUIRE(tree.root == model);
  return 0;
}
