// The JSON text of the release records. The writer escapes as the stored formats always
// have (HTML-safe, invalid UTF-8 as U+FFFD); the reader fills the records straight from
// the parser's events, refuses a non-integer where a record holds an integer, ignores
// unknown keys, and keeps no tree of the document.
#pragma once

#include <istream>
#include <string>
#include <string_view>

#include "base/error.h"
#include "depot/manifest.h"

namespace norva::depot {

// Appends `s` as a JSON string literal.
void AppendJSONString(std::string& out, std::string_view s);

// Compact JSON, keys in field order; ManifestJSON ends with one line feed.
std::string ManifestJSON(const Manifest& m);
std::string LatestJSON(const Latest& l);
std::string EnvelopeJSON(const Envelope& e);

// Reads the first JSON value of `in` into `m`; nothing after that value is read.
Error ReadManifestJSON(std::istream& in, Manifest& m);
// `text` must be exactly one JSON value (blanks around it allowed).
Error ReadLatestJSON(std::string_view text, Latest& l);
Error ReadEnvelopeJSON(std::string_view text, Envelope& e);

}  // namespace norva::depot
