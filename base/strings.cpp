/*
 * Trims, recases, repairs and quotes UTF-8 text, and converts bytes to and from hex and Base64.
 * Case mapping, repair and quoting walk the input with DecodeRune, whose width is at least 1 even
 * for a broken byte, so their loops always advance. Lookups in unicode_tables are binary searches
 * and need those tables sorted. The two decoders return nullopt for malformed input, never a
 * partial result. No state is kept between calls.
 */
#include "base/strings.h"

#include <algorithm>

#include "base/unicode_tables.h"

namespace norva {

// The result is a view into the caller's text and lives no longer than it. Only the six ASCII
// characters listed count as space; text made of nothing else gives an empty view.
std::string_view TrimSpace(std::string_view s) {
  constexpr std::string_view kSpace = " \t\r\n\v\f";
  const auto first = s.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(kSpace);
  return s.substr(first, last - first + 1);
}

Rune DecodeRune(std::string_view s) {
  // The valid flag tells a broken byte from a real U+FFFD in the text, which has width 3. Empty
  // input also reports width 1, so callers test for empty before removing the prefix.
  constexpr Rune kInvalid{0xFFFD, 1, false};
  if (s.empty()) return kInvalid;
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c0 = b(0);
  if (c0 < 0x80) return {c0, 1, true};
  int width;
  char32_t code;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII. Continuation
  // bytes, 0x80 to 0xBF, cannot start a character and reach the last branch.
  if (c0 >= 0xC2 && c0 <= 0xDF) {
    width = 2, code = c0 & 0x1F;
  } else if (c0 >= 0xE0 && c0 <= 0xEF) {
    width = 3, code = c0 & 0x0F;
    if (c0 == 0xE0) lo = 0xA0;  // no overlong forms
    if (c0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (c0 >= 0xF0 && c0 <= 0xF4) {
    width = 4, code = c0 & 0x07;
    if (c0 == 0xF0) lo = 0x90;
    if (c0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return kInvalid;
  }
  // A sequence cut short costs one byte only; the bytes after it are then judged on their own.
  if (s.size() < static_cast<std::size_t>(width)) return kInvalid;
  if (b(1) < lo || b(1) > hi) return kInvalid;
  // Each further byte adds six bits: E2 82 AC starts with 2, becomes 0x82, then 0x20AC.
  code = (code << 6) | (b(1) & 0x3F);
  for (int i = 2; i < width; ++i) {
    if ((b(i) & 0xC0) != 0x80) return kInvalid;
    code = (code << 6) | (b(i) & 0x3F);
  }
  return {code, width, true};
}

// The caller must pass a valid code point, as surrogates and values above 0x10FFFF are not
// checked. U+00E9 becomes C3 A9: 0xC0 | 3, then 0x80 | 0x29.
void AppendRune(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

namespace {
char32_t mapRune(const unicode_tables::CodeMapping* table, std::size_t count, char32_t c) {
  const auto* end = table + count;
  const auto* it =
      std::lower_bound(table, end, c, [](const auto& m, char32_t v) { return m.from < v; });
  // The search stops at the first entry not below `c`, which may be a different character or the
  // end. A character without an entry maps to itself.
  return (it != end && it->from == c) ? it->to : c;
}
char32_t LowerRune(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  return mapRune(unicode_tables::kLowerCase, unicode_tables::kLowerCaseCount, c);
}
char32_t UpperRune(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - 32 : c;
  return mapRune(unicode_tables::kUpperCase, unicode_tables::kUpperCaseCount, c);
}

// Maps one code point to one code point, so a letter never turns into two. The byte length may
// still change, and broken bytes are copied as they are.
std::string mapText(std::string_view s, char32_t (*map)(char32_t)) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    const Rune r = DecodeRune(s);
    if (r.valid) {
      AppendRune(out, map(r.code));
    } else {
      out += s[0];
    }
    s.remove_prefix(r.width);
  }
  return out;
}
}  // namespace

std::string ToUpper(std::string_view s) {
  return mapText(s, UpperRune);
}

std::string ToLower(std::string_view s) {
  return mapText(s, LowerRune);
}

bool EqualFold(std::string_view a, std::string_view b) {
  return ToLower(a) == ToLower(b);
}

// Every broken byte gets its own U+FFFD: "a" followed by the cut-off E2 82 gives "a" and two
// marks. The result can outgrow the reserved size, as each mark takes three bytes.
std::string ToValidUTF8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    const Rune r = DecodeRune(s);
    if (r.valid) {
      out.append(s.substr(0, r.width));
    } else {
      AppendRune(out, 0xFFFD);
    }
    s.remove_prefix(r.width);
  }
  return out;
}

bool IsPrint(char32_t c) {
  if (c == ' ') return true;
  using unicode_tables::kPrintable;
  const auto* end = kPrintable + unicode_tables::kPrintableCount;
  const auto* it =
      std::upper_bound(kPrintable, end, c, [](char32_t v, const auto& r) { return v < r.first; });
  // The search finds the first range that starts after `c`, so only the range before it can hold
  // `c`. Both ends of a range belong to it, and there is no range before the first.
  return it != kPrintable && (it - 1)->last >= c;
}

std::string Quote(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  while (!s.empty()) {
    const Rune r = DecodeRune(s);
    const char32_t c = r.code;
    if (!r.valid) {
      // The raw byte is written, not U+FFFD, so the quoted form still shows what was in the input.
      const auto byte = static_cast<unsigned char>(s[0]);
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (IsPrint(c)) {
      out.append(s.substr(0, r.width));
    } else {
      switch (c) {
        case '\a':
          out += "\\a";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\v':
          out += "\\v";
          break;
        default: {
          const int digits = c < 0x80 ? 2 : c < 0x10000 ? 4 : 8;
          out += c < 0x80 ? "\\x" : c < 0x10000 ? "\\u" : "\\U";
          // Starts at the highest digit: with four digits the shifts are 12, 8, 4 and 0, which
          // keeps leading zeros.
          for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += kHex[(c >> shift) & 15];
        }
      }
    }
    s.remove_prefix(r.width);
  }
  out += '"';
  return out;
}

std::string HexEncode(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

// Accepts both letter cases. An odd length or a single wrong character rejects the whole text,
// while empty input decodes to an empty string.
std::optional<std::string> HexDecode(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out(hex.size() / 2, '\0');
  for (std::size_t i = 0; i < out.size(); ++i) {
    const int hi = nibble(hex[2 * i]), lo = nibble(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out[i] = static_cast<char>(hi << 4 | lo);
  }
  return out;
}

std::string Base64Encode(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Rounds up to whole groups: 4 bytes need (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  for (; i + 3 <= bytes.size(); i += 3) {
    // Three bytes form 24 bits, cut into four groups of six: "Man" is 0x4D616E, giving 19, 22, 5
    // and 46, or "TWFu".
    const std::uint32_t v = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (const std::size_t rest = bytes.size() - i; rest > 0) {
    // One or two leftover bytes keep their place at the top, with zeros below: "M" is 0x4D0000 and
    // becomes "TQ==".
    const std::uint32_t v = at(i) << 16 | (rest == 2 ? at(i + 1) << 8 : 0);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::optional<std::string> Base64Decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  const auto sextet = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    // Padding counts only in the last group, and in third place only when the fourth is "=" too.
    // An "=" anywhere else reaches sextet, which rejects it.
    const int pad = last ? (text[i + 3] == '=') + (text[i + 2] == '=' && text[i + 3] == '=') : 0;
    std::uint32_t v = 0;
    for (int k = 0; k < 4 - pad; ++k) {
      const int s = sextet(text[i + k]);
      if (s < 0) return std::nullopt;
      // The first character fills bits 18 to 23, and each later one the six bits below.
      v |= static_cast<std::uint32_t>(s) << (18 - 6 * k);
    }
    // The bits below the last whole byte must be zero, so that each text has one decoding.
    if ((pad == 1 && (v & 0xff)) || (pad == 2 && (v & 0xffff))) return std::nullopt;
    // Padding tells how many low bytes to leave out: "TQ==" gives 0x4D0000 with pad 2, so just "M"
    // is written. "TR==" gives 0x4D1000 and was refused above.
    out += static_cast<char>(v >> 16);
    if (pad < 2) out += static_cast<char>((v >> 8) & 0xff);
    if (pad < 1) out += static_cast<char>(v & 0xff);
  }
  return out;
}

}  // namespace norva
