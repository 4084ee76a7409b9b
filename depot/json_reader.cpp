/*
 * Parses JSON in one forward pass over a stream buffer, by recursive descent with one byte of
 * lookahead, and turns it into calls on a handler. The handler is asked about a value before its
 * first byte is taken, and the answer travels down the recursion as `keep`: a skipped value runs
 * through the same grammar code but raises no events. String bytes go from the scanner through a
 * Sink straight into the handler's own string. The first error, from the syntax or the handler,
 * returns through all levels and ends the reading.
 */
#include "depot/json_reader.h"

#include <limits>

namespace norva::depot {

namespace {

// Lies outside 0 to 255, the range in which the buffer returns bytes, so a 0xFF byte in the input
// is not taken for the end.
constexpr int kEnd = std::streambuf::traits_type::eof();

bool blank(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool digit(int c) {
  return c >= '0' && c <= '9';
}

int hexValue(int c) {
  if (digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Expects a code point up to 0x10FFFF that is no surrogate; escape() sees to both. Example: 0xE9
// gives 0xC0 | 3 and 0x80 | 0x29, the bytes C3 A9.
void appendUtf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// A string's bytes go to `out` (when there is one) up to `limit`; the rest is only checked.
struct Sink {
  std::string* out = nullptr;
  std::size_t limit = 0;
  std::size_t taken = 0;
  bool over = false;

  // Appends what still fits and drops the rest. With limit 3 and 2 bytes taken, adding 3 makes
  // `taken` 5, so 3 - (5 - 3) = 1 byte is appended. The cut counts bytes and may fall inside a
  // UTF-8 sequence.
  void add(std::string_view bytes) {
    taken += bytes.size();
    // Without a target `over` stays false, so a skipped string cannot fail for its length.
    if (!out || over) return;
    if (taken > limit) {
      over = true;
      out->append(bytes.substr(0, bytes.size() - (taken - limit)));
      return;
    }
    out->append(bytes);
  }
};

class Reader {
 public:
  Reader(std::streambuf& in, JSONHandler& h) : in_(in), h_(h) {}

  Error document(bool whole) {
    if (Error err = value(true, 0)) return err;
    // What follows the value stays in the stream: a number finds its end by peeking, not by taking
    // the next byte.
    if (!whole) return {};
    skipBlanks();
    if (peek() != kEnd) return fault("text after the value");
    return {};
  }

 private:
  int peek() { return in_.sgetc(); }
  int take() {
    const int c = in_.sbumpc();
    // The end of input is not counted, so an error there reports the number of bytes read.
    if (c != kEnd) ++offset_;
    return c;
  }
  void skipBlanks() {
    while (blank(peek())) take();
  }

  // The offset points at the offending byte when it was only peeked at, and just past it when it
  // was taken.
  Error fault(std::string_view what) const {
    return Errorf("syntax error at byte {}: {}", offset_, what);
  }
  Error unexpected(int c) const {
    if (c == kEnd) return fault("unexpected end of input");
    if (c >= 0x20 && c < 0x7F) {
      return fault(std::string("unexpected '") + static_cast<char>(c) + "'");
    }
    return fault("unexpected byte");
  }

  Error value(bool keep, int depth) {
    skipBlanks();
    const int c = peek();
    if (c == kEnd) return unexpected(c);
    // The short circuit matters: inside a skipped value the handler is not asked again.
    keep = keep && h_.Want();
    switch (c) {
      case '{':
      case '[':
        return container(keep, depth, c == '[');
      case '"':
        return string(keep);
      case 't':
        return literal(keep, "true");
      case 'f':
        return literal(keep, "false");
      case 'n':
        return literal(keep, "null");
      default:
        if (c == '-' || digit(c)) return number(keep);
        return unexpected(c);
    }
  }

  Error container(bool keep, int depth, bool list) {
    // The outermost container has depth 0, so depth 511 is the 512th level and the last one
    // allowed. This also bounds the recursion of value() and container(), for skipped values too.
    if (depth >= kMaxJSONDepth) return fault("nesting too deep");
    take();
    if (keep) {
      if (Error err = h_.Begin(list)) return err;
    }
    const int close = list ? ']' : '}';
    skipBlanks();
    // An empty container is accepted here and nowhere else. In the loop a value must follow each
    // comma, so "[1,]" fails in value() at the bracket.
    if (peek() == close) {
      take();
      return keep ? h_.End() : Error();
    }
    for (;;) {
      if (!list) {
        if (Error err = member(keep)) return err;
      }
      if (Error err = value(keep, depth + 1)) return err;
      skipBlanks();
      const int c = peek();
      if (c != close && c != ',') return unexpected(c);
      take();
      if (c == close) break;
    }
    return keep ? h_.End() : Error();
  }

  // A member's name and its colon.
  Error member(bool keep) {
    skipBlanks();
    if (peek() != '"') return unexpected(peek());
    // One buffer serves all depths, so the view given to Key() holds until the next name is read;
    // a handler must copy what it keeps.
    key_.clear();
    // `over` is not looked at afterwards, which is why a long name is cut rather than refused.
    Sink sink{&key_, kMaxJSONKey};
    if (Error err = characters(sink)) return err;
    if (keep) {
      if (Error err = h_.Key(key_)) return err;
    }
    skipBlanks();
    if (peek() != ':') return unexpected(peek());
    take();
    return {};
  }

  Error string(bool keep) {
    Sink sink;
    if (keep) {
      // The target is asked for before the opening quote is taken; an error later in the string
      // can leave part of it in the handler's text.
      auto target = h_.String();
      if (!target) return target.error();
      sink.out = target->text;
      sink.limit = target->limit;
    }
    if (Error err = characters(sink)) return err;
    // Tested after the closing quote, so a syntax error further on in an overlong string is
    // reported first.
    if (sink.over) return Errorf("a string longer than {} bytes", sink.limit);
    return {};
  }

  // From the opening quote to the closing one: escapes undone, UTF-8 checked.
  Error characters(Sink& sink) {
    take();
    // Collects plain bytes so that the sink gets them in blocks.
    char run[256];
    std::size_t n = 0;
    const auto flush = [&] {
      sink.add({run, n});
      n = 0;
    };
    for (;;) {
      // One pass stores at most four bytes, the longest UTF-8 sequence, so this much room is
      // enough for multibyte() as well.
      if (n + 4 > sizeof run) flush();
      const int c = take();
      if (c == '"') break;
      if (c == kEnd || c < 0x20) {
        flush();
        return c == kEnd ? unexpected(c) : fault("control character in a string");
      }
      if (c == '\\') {
        // Bytes before the escape must reach the sink before its decoded form, or the text would
        // change order.
        flush();
        std::string decoded;
        if (Error err = escape(decoded)) return err;
        sink.add(decoded);
      } else if (c < 0x80) {
        run[n++] = static_cast<char>(c);
      } else if (Error err = multibyte(c, run, n)) {
        return err;
      }
    }
    flush();
    return {};
  }

  // A UTF-8 sequence that starts with `lead`, checked as RFC 3629 allows.
  Error multibyte(int lead, char* run, std::size_t& n) {
    int more = 0;
    // Narrowing the second byte shuts out overlong forms and values out of range: E0 80 to E0 9F
    // would encode less than 0x800, ED A0 begins the surrogates, and F4 90 would pass 0x10FFFF.
    int low = 0x80, high = 0xBF;  // the allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
      more = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      more = 2;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      more = 3;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return fault("invalid UTF-8");
    }
    // Stored before the rest is checked; on a fault characters() returns without flushing, so a
    // broken sequence does not reach the sink.
    run[n++] = static_cast<char>(lead);
    for (int i = 0; i < more; ++i) {
      const int c = take();
      const int lo = i == 0 ? low : 0x80, hi = i == 0 ? high : 0xBF;
      if (c == kEnd || c < lo || c > hi) return fault("invalid UTF-8");
      run[n++] = static_cast<char>(c);
    }
    return {};
  }

  Error hex4(std::uint32_t& code) {
    code = 0;
    for (int i = 0; i < 4; ++i) {
      // The end of input also maps to -1 and so is reported as a bad escape.
      const int v = hexValue(take());
      if (v < 0) return fault("bad \\u escape");
      code = code << 4 | static_cast<std::uint32_t>(v);
    }
    return {};
  }

  Error escape(std::string& out) {
    const int c = take();
    switch (c) {
      case '"':
      case '\\':
      case '/':
        out += static_cast<char>(c);
        return {};
      case 'b':
        out += '\b';
        return {};
      case 'f':
        out += '\f';
        return {};
      case 'n':
        out += '\n';
        return {};
      case 'r':
        out += '\r';
        return {};
      case 't':
        out += '\t';
        return {};
      case 'u':
        break;
      default:
        return fault("bad escape");
    }
    std::uint32_t code = 0;
    if (Error err = hex4(code)) return err;
    if (code >= 0xDC00 && code <= 0xDFFF) return fault("lone surrogate");
    if (code >= 0xD800 && code <= 0xDBFF) {
      std::uint32_t low = 0;
      if (take() != '\\' || take() != 'u') return fault("lone surrogate");
      if (Error err = hex4(low)) return err;
      if (low < 0xDC00 || low > 0xDFFF) return fault("lone surrogate");
      code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
    }
    appendUtf8(out, code);
    return {};
  }

  // Does not look past the word: in "[truex]" the container refuses the "x".
  Error literal(bool keep, std::string_view word) {
    for (char expected : word) {
      if (peek() != expected) return fault("invalid literal");
      take();
    }
    return keep ? h_.Other(word) : Error();
  }

  // The number's text is kept up to 64 bytes, for messages; its value only when it is an
  // integer.
  Error number(bool keep) {
    std::string text;
    const auto add = [&](int c) {
      // Digits past the 64th byte are still taken and checked, just not stored.
      if (text.size() < 64) text += static_cast<char>(c);
      take();
    };
    const auto digits = [&]() -> Error {
      if (!digit(peek())) return unexpected(peek());
      while (digit(peek())) add(peek());
      return {};
    };
    const bool negative = peek() == '-';
    if (negative) add('-');
    const std::size_t intStart = text.size();
    // A leading zero ends the integer part, so "[01]" fails in container() at the "1".
    if (peek() == '0') {
      add('0');
    } else if (Error err = digits()) {
      return err;
    }
    const std::size_t intDigits = text.size() - intStart;
    bool integral = true;
    if (peek() == '.') {
      integral = false;
      add('.');
      if (Error err = digits()) return err;
    }
    if (peek() == 'e' || peek() == 'E') {
      integral = false;
      add(peek());
      if (peek() == '+' || peek() == '-') add(peek());
      if (Error err = digits()) return err;
    }
    if (!keep) return {};
    std::int64_t v = 0;
    // The largest signed 64-bit value has 19 digits. The test also keeps a cut text away from
    // toInteger(), since an integer of 64 bytes or more still counts over 19 digits here.
    if (integral && intDigits <= 19 && toInteger(text, negative, v)) return h_.Integer(v);
    return h_.Other(text);
  }

  static bool toInteger(std::string_view text, bool negative, std::int64_t& out) {
    std::uint64_t magnitude = 0;
    for (char c : text.substr(negative ? 1 : 0)) {
      const auto d = static_cast<std::uint64_t>(c - '0');
      // Tests magnitude * 10 + d against the maximum without computing it, so the check itself
      // cannot wrap.
      if (magnitude > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return false;
      magnitude = magnitude * 10 + d;
    }
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (!negative) {
      if (magnitude > kMax) return false;
      out = static_cast<std::int64_t>(magnitude);
      return true;
    }
    if (magnitude > kMax + 1) return false;
    // The minimum's magnitude is one above the maximum and has no positive int64 form to negate,
    // so it is returned directly.
    out = magnitude == kMax + 1 ? std::numeric_limits<std::int64_t>::min()
                                : -static_cast<std::int64_t>(magnitude);
    return true;
  }

  std::streambuf& in_;
  JSONHandler& h_;
  std::uint64_t offset_ = 0;  // bytes taken so far
  std::string key_;
};

// A read-only stream buffer over memory.
class MemoryBuffer : public std::streambuf {
 public:
  explicit MemoryBuffer(std::string_view text) {
    // setg() wants a mutable pointer, but no put area is set, so the text is not written to. The
    // text must outlive the buffer.
    char* p = const_cast<char*>(text.data());
    setg(p, p, p + text.size());
  }
};

}  // namespace

Error ReadJSON(std::streambuf& in, JSONHandler& h, bool whole) {
  return Reader(in, h).document(whole);
}

Error ReadJSON(std::string_view text, JSONHandler& h) {
  MemoryBuffer buf(text);
  return ReadJSON(buf, h, /*whole=*/true);
}

}  // namespace norva::depot
