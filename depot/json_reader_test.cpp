/*
 * Runs the reader over whole documents and compares the outcome with nlohmann::json or with exact
 * error messages. The tree handler collects the events into `root`, which is what the tests
 * compare; small subclasses of it change one answer each, to skip a member or to lower the string
 * limit. Several expectations pin the byte offset in the message, so a change in when the reader
 * takes a byte shows up here.
 */
#include "depot/json_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "depot/testing/json_tree.h"

namespace norva::depot {
namespace {

// Accepts and rejects what an independent parser does, and gives the same values.
TEST(ReadJSON, AgreesWithAnIndependentParser) {
  // Beyond ordinary values the list holds both ends of the signed 64-bit range and the numbers
  // just past them, then broken commas, numbers, literals, escapes, surrogates and UTF-8, and
  // texts that end too early.
  const std::string texts[] = {"{}",
                               "[]",
                               " [1, -2, 0, -0, 1.5, 2e3, -1E-2, true, false, null] ",
                               "\"\"",
                               R"({"a":{"b":[{},[],"x"]},"a":2})",
                               R"("\u00e9\ud83d\ude00\"\\\/\b\f\n\r\t")",
                               "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\"",
                               "9223372036854775807",
                               "-9223372036854775808",
                               "9223372036854775808",
                               "18446744073709551615",
                               "[1,]",
                               "{\"a\" 1}",
                               "{\"a\":1,}",
                               "[01]",
                               "[1.]",
                               "[.5]",
                               "[1e]",
                               "[-]",
                               "[tru]",
                               "nul",
                               "\"\\x\"",
                               "\"\\u12\"",
                               "\"\\ud800\"",
                               "\"\\udc00\"",
                               "\"\\ud800\\u0041\"",
                               "\"\x01\"",
                               "\"\xc0\x80\"",
                               "\"\xed\xa0\x80\"",
                               "\"\xf4\x90\x80\x80\"",
                               "\"\xe2\x82\"",
                               "\"\x80\"",
                               "\"abc",
                               "[",
                               "{",
                               "{\"a\":",
                               "",
                               "  ",
                               "[1] x",
                               "[1] ",
                               "{1:2}",
                               "[\"a\"\"b\"]",
                               "\xef\xbb\xbf[]"};
  for (const std::string& text : texts) {
    testing::TreeHandler tree;
    const Error err = ReadJSON(text, tree);
    // With exceptions off, a bad text gives a discarded value instead of a throw.
    const auto model = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    // A byte-order mark is no part of JSON text; the independent parser allows one.
    const bool modelAccepts = !model.is_discarded() && !text.starts_with("\xef\xbb\xbf");
    // An Error tests true when it holds a fault, so !err means that the text was accepted.
    EXPECT_EQ(!err, modelAccepts) << text << ": " << err.Message();
    if (!err && modelAccepts) {
      EXPECT_EQ(tree.root, model) << text;
    }
  }
}

// Takes every value but skips the members named "skip".
class Skipper : public testing::TreeHandler {
 public:
  // Key() comes just before its value's Want(), so the flag speaks for that value. It stays set
  // until the next key.
  bool Want() override { return !skipNext_; }
  Error Key(std::string_view name) override {
    skipNext_ = name == "skip";
    return TreeHandler::Key(name);
  }

 private:
  bool skipNext_ = false;
};

TEST(ReadJSON, SkippedValuesAreCheckedButNotKept) {
  Skipper h;
  // The reader does not ask again inside the skipped object, so neither "deep" nor "x" raises an
  // event.
  ASSERT_FALSE(ReadJSON(R"({"skip":{"deep":[1,2,{"x":"y"}]},"keep":[1]})", h));
  EXPECT_EQ(h.root, nlohmann::json::parse(R"({"keep":[1]})"));
  Skipper bad;
  // The offset counts the bytes before the brace: {"skip":[1, is eleven long.
  EXPECT_EQ(ReadJSON(R"({"skip":[1,}],"keep":1})", bad).Message(),
            "syntax error at byte 11: unexpected '}'");
}

// The object in the last case takes one level itself, so 512 arrays inside it make 513 and must be
// refused although nothing there is kept.
TEST(ReadJSON, NestingIsLimited) {
  const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  Skipper h;
  EXPECT_FALSE(ReadJSON(nested(kMaxJSONDepth), h));
  // All 512 allowed brackets have been taken; the next is refused while still unread.
  EXPECT_EQ(ReadJSON(nested(kMaxJSONDepth + 1), h).Message(),
            "syntax error at byte 512: nesting too deep");
  // Also inside a skipped value.
  EXPECT_TRUE(ReadJSON("{\"skip\":" + nested(kMaxJSONDepth) + "}", h));
}

TEST(ReadJSON, StringsOverTheirLimitAndLongKeys) {
  struct Limited : testing::TreeHandler {
    Expected<JSONString> String() override {
      auto s = TreeHandler::String();
      // Replaces the tree's own limit and leaves its target string as it is.
      s->limit = 3;
      return s;
    }
  } h;
  // Exactly at the limit passes; one byte more fails.
  EXPECT_FALSE(ReadJSON("\"abc\"", h));
  EXPECT_EQ(ReadJSON("\"abcd\"", h).Message(), "a string longer than 3 bytes");
  testing::TreeHandler keys;
  ASSERT_FALSE(ReadJSON("{\"" + std::string(1000, 'k') + "\":1}", keys));
  // The name arrives cut to 256 bytes and the document is still accepted.
  EXPECT_EQ(keys.root.begin().key(), std::string(kMaxJSONKey, 'k'));
}

}  // namespace
}  // namespace norva::depot
