// Text helpers. Text is UTF-8 everywhere inside the program.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace norva {

// Removes leading and trailing spaces, tabs and line breaks.
std::string_view TrimSpace(std::string_view s);

// One decoded character: the code point (U+FFFD for an invalid byte) and how many bytes
// it took (1 for an invalid byte, so decoding always advances).
struct Rune {
  char32_t code;
  int width;
  bool valid;
};
Rune DecodeRune(std::string_view s);
void AppendRune(std::string& out, char32_t code);

// Unicode simple lower-case mapping of every character; invalid bytes are kept as they are.
std::string ToLower(std::string_view s);
// Unicode simple upper-case mapping, the folding NTFS applies to names.
std::string ToUpper(std::string_view s);
// Equal after ToLower.
bool EqualFold(std::string_view a, std::string_view b);
// Every byte that is not part of valid UTF-8 becomes U+FFFD.
std::string ToValidUTF8(std::string_view s);
bool IsPrint(char32_t code);

// The text in double quotes with backslash escapes for quotes, backslashes and every
// character that is not printable (\n, \t, \x00, \u200b, ...); invalid bytes as \xNN.
std::string Quote(std::string_view s);

std::string HexEncode(std::string_view bytes);
// Accepts either letter case; nullopt on an odd length or a non-hex character.
std::optional<std::string> HexDecode(std::string_view hex);

// Standard alphabet with padding.
std::string Base64Encode(std::string_view bytes);
// The inverse of Base64Encode: nullopt unless `text` is standard-alphabet Base64 with its
// padding (no white space, no bits left over).
std::optional<std::string> Base64Decode(std::string_view text);

}  // namespace norva
