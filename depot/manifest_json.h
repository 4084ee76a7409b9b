// The JSON text of the release records. The writer escapes as the stored formats always
// have (HTML-safe, invalid UTF-8 as U+FFFD); the reader fills the records straight from
// the reader's events, refuses a non-integer where a record holds an integer, skips
// unknown keys without keeping them, and keeps no tree of the document. Of a list whose
// element breaks a rule of its own (a file's path, hash or chunks, a chunk, a deleted
// path) nothing after that element is kept: validation refuses such a manifest anyway.
#pragma once

#include <streambuf>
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
// More than kMaxManifestEntries list elements is an error.
Error ReadManifestJSON(std::streambuf& in, Manifest& m);
// `text` must be exactly one JSON value (blanks around it allowed).
Error ReadLatestJSON(std::string_view text, Latest& l);
// What e.Signed holds already stays in front of the signed text (the signing label, so
// that the signed message needs no second copy).
Error ReadEnvelopeJSON(std::string_view text, Envelope& e);

}  // namespace norva::depot
