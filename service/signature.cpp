#include "service/signature.h"

#include <algorithm>

#include "base/strings.h"

namespace norva::service {
namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}
bool isHexDigit(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool isWordByte(char c) {
  return isHexDigit(c) || (c >= 'g' && c <= 'z') || (c >= 'G' && c <= 'Z') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}
bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The length of the quoted text starting at `s[0]` (a quote), closing quote included, with
// backslash escapes skipped; 0 when it is not closed on the same line.
std::size_t quotedLength(std::string_view s) {
  const char quote = s[0];
  for (std::size_t i = 1; i < s.size(); ++i) {
    if (s[i] == '\\') {
      ++i;
    } else if (s[i] == quote) {
      return i + 1;
    } else if (s[i] == '\n') {
      return 0;
    }
  }
  return 0;
}

// The length of the hexadecimal run at `s`, when it stands for a hash or an address.
std::size_t hexLength(std::string_view s) {
  std::size_t start = 0;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X') && isHexDigit(s[2])) start = 2;
  std::size_t end = start;
  bool decimal = false;
  bool letter = false;
  for (; end < s.size() && isHexDigit(s[end]); ++end) {
    (isDigit(s[end]) ? decimal : letter) = true;
  }
  if (end < s.size() && isWordByte(s[end])) return 0;  // part of a longer word
  // Digits alone are a number; letters alone a word.
  if (start == 2 || (end >= 8 && decimal && letter)) return end;
  return 0;
}

// The length of the number at `s`: digits, with one decimal point between digits.
std::size_t numberLength(std::string_view s) {
  std::size_t end = 0;
  while (end < s.size() && isDigit(s[end])) ++end;
  if (end + 1 < s.size() && s[end] == '.' && isDigit(s[end + 1])) {
    ++end;
    while (end < s.size() && isDigit(s[end])) ++end;
  }
  return end;
}

void cutAtCharacter(std::string& s, std::size_t max) {
  if (s.size() <= max) return;
  std::size_t end = max;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  s.resize(end);
}

}  // namespace

std::string Signature(std::string_view raw) {
  const std::string valid = ToValidUTF8(raw);
  const std::string_view text = valid;
  std::string out;
  out.reserve(std::min(text.size(), kMaxSignature + 16));
  bool wordBefore = false;  // the byte before `i` continues a word
  for (std::size_t i = 0; i < text.size() && out.size() <= kMaxSignature * 2;) {
    const std::string_view rest = text.substr(i);
    const char c = rest[0];
    if (isSpace(c)) {
      while (i < text.size() && isSpace(text[i])) ++i;
      if (!out.empty()) out += ' ';
      wordBefore = false;
      continue;
    }
    if (c == '"' || c == '\'') {
      if (const std::size_t n = quotedLength(rest); n > 0) {
        const std::string_view inner = rest.substr(1, n - 2);
        if (inner.find_first_of("/\\") != std::string_view::npos) {
          out += c;
          out += "<path>";
          out += c;
          i += n;
          wordBefore = false;
          continue;
        }
      }
    }
    if (!wordBefore && isHexDigit(c)) {
      if (const std::size_t n = hexLength(rest); n > 0) {
        out += "<hex>";
        i += n;
        wordBefore = false;
        continue;
      }
    }
    if (isDigit(c)) {
      out += "<n>";
      i += numberLength(rest);
      wordBefore = false;
      continue;
    }
    out += c;
    wordBefore = isWordByte(c);
    ++i;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  cutAtCharacter(out, kMaxSignature);
  return out;
}

}  // namespace norva::service
