// The status document: a body decodes only when it is JSON, and never keeps more news than
// the window could show.
#include <nlohmann/json.hpp>

#include "launcher/actualizare_depot/starea.h"
#include "tests/fuzz/fuzz.h"

using namespace norva;

NORVA_FUZZ_TARGET(data, size) {
  const std::string_view text = fuzz::Text(data, size);
  const auto s = launcher::decodeazaStarea(text);
  if (!s) return 0;
  nlohmann::json model;
  try {
    model = nlohmann::json::parse(text);
  } catch (const nlohmann::json::out_of_range&) {
    return 0;  // a number beyond a double, in a skipped value: valid JSON all the same
  } catch (const nlohmann::json::parse_error&) {
    fuzz::Broken("a status document that is no JSON decoded");
  }
  NORVA_FUZZ_REQUIRE(model.is_object());
  NORVA_FUZZ_REQUIRE(s->news.size() <= 64);
  if (model.contains("notice") && model["notice"].is_string()) {
    NORVA_FUZZ_REQUIRE(s->notice == model["notice"].get<std::string>());
  }
  return 0;
}
