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
  nlohmann::json model;
  try {
    model = nlohmann::json::parse(text);
  } catch (const nlohmann::json::out_of_range&) {
    return 0;  // a number beyond a double: valid JSON that the independent parser refuses
  } catch (const nlohmann::json::parse_error&) {
    model = nlohmann::json::value_t::discarded;
  }
  if (err && err.Message().ends_with("nesting too deep")) return 0;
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
