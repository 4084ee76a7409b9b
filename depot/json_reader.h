// A streaming JSON reader (RFC 8259) for documents from outside. The handler takes each
// value as it is read; a value it does not want is checked and skipped without keeping any
// of it, so what the reader holds follows what the handler keeps, never what was sent.
// Nesting deeper than kMaxJSONDepth is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <streambuf>
#include <string>
#include <string_view>

#include "base/error.h"

namespace norva::depot {

inline constexpr int kMaxJSONDepth = 512;
// Longer member names reach the handler cut to this length (no record has names that long).
inline constexpr std::size_t kMaxJSONKey = 256;

// Where a wanted string goes: appended to *text, which may already hold bytes; a string
// longer than `limit` bytes is an error.
struct JSONString {
  std::string* text = nullptr;
  std::size_t limit = 0;
};

// The events of one document. An error returned by any of them ends the reading and is its
// result.
class JSONHandler {
 public:
  virtual ~JSONHandler() = default;
  // Before every value: false skips it whole, with no further event for it.
  virtual bool Want() = 0;
  // The events of wanted values.
  virtual Error Begin(bool list) = 0;
  virtual Error End() = 0;
  virtual Error Key(std::string_view name) = 0;
  virtual Expected<JSONString> String() = 0;
  virtual Error Integer(std::int64_t v) = 0;
  // null, true, false, or a number that is no 64-bit signed integer (its text, cut to 64
  // bytes).
  virtual Error Other(std::string_view text) = 0;
};

// Reads one value from `in`. `whole`: nothing but blanks may follow it; otherwise nothing
// after the value is read.
Error ReadJSON(std::streambuf& in, JSONHandler& h, bool whole);
Error ReadJSON(std::string_view text, JSONHandler& h);

}  // namespace norva::depot
