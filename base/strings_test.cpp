#include "base/strings.h"

#include <gtest/gtest.h>

namespace norva {
namespace {

TEST(Strings, Quote) {
  const std::pair<std::string, std::string> cases[] = {
      {"a/b.c", R"("a/b.c")"},
      {"", R"("")"},
      {"say \"hi\" \\", R"("say \"hi\" \\")"},
      {std::string("a\0b", 3), R"("a\x00b")"},
      {"\t\n\r\a\b\f\v", R"("\t\n\r\a\b\f\v")"},
      {"\x7f", R"("\x7f")"},
      {"d\xc3\xa9j\xc3\xa0", "\"d\xc3\xa9j\xc3\xa0\""},  // printable letters stay
      {"\xff", R"("\xff")"},                             // invalid byte
      {"\xe2\x80\x8b", R"("\u200b")"},                   // zero width space: not printable
      {"\xc2\xa0", R"("\u00a0")"},                       // no-break space
      {"\xf3\xa0\x80\x81", R"("\U000e0001")"},           // a tag character
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(Quote(in), want) << want;
}

TEST(Strings, LowerCaseIsTheUnicodeSimpleMapping) {
  EXPECT_EQ(ToLower("Data/A.BIN"), "data/a.bin");
  EXPECT_EQ(ToLower("\xc3\x84RGER"), "\xc3\xa4rger");          // Ä
  EXPECT_EQ(ToLower("\xce\xa3\xce\x91"), "\xcf\x83\xce\xb1");  // ΣΑ -> σα
  EXPECT_EQ(ToLower("\xc4\xb0"), "i");                         // İ maps to i alone
  EXPECT_EQ(ToLower("\xff"
                    "A"),
            "\xff"
            "a");
  EXPECT_TRUE(EqualFold("Norva-Main.EXE", "norva-main.exe"));
}

TEST(Strings, TrimSpaceAndValidUtf8) {
  EXPECT_EQ(TrimSpace(" \t https://x///\r\n"), "https://x///");
  EXPECT_EQ(TrimSpace(" \n "), "");
  EXPECT_EQ(ToValidUTF8("a\xff\xfe"
                        "b\xc3\xa9"),
            "a\xef\xbf\xbd\xef\xbf\xbd"
            "b\xc3\xa9");
  EXPECT_EQ(ToValidUTF8("\xed\xa0\x80"), "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd");  // surrogate
}

TEST(Strings, HexAndBase64) {
  EXPECT_EQ(HexEncode("\x01\xab"), "01ab");
  EXPECT_EQ(HexDecode("01AB").value(), "\x01\xab");
  EXPECT_FALSE(HexDecode("abc"));
  EXPECT_FALSE(HexDecode("zz"));
  EXPECT_EQ(Base64Encode(""), "");
  EXPECT_EQ(Base64Encode("f"), "Zg==");
  EXPECT_EQ(Base64Encode("fo"), "Zm8=");
  EXPECT_EQ(Base64Encode("foo"), "Zm9v");
  EXPECT_EQ(Base64Encode("\xff\xfe\xfd\xfc"), "//79/A==");
}

TEST(Strings, Base64DecodeUndoesTheEncodingAndRefusesAnythingElse) {
  for (std::string_view bytes : {"", "f", "fo", "foo", "\xff\xfe\xfd\xfc", "\0\0\0\0\0"}) {
    const std::string text = Base64Encode(bytes);
    ASSERT_EQ(Base64Decode(text), std::string(bytes)) << text;
  }
  // No padding, bad padding, a character outside the alphabet, white space, bits left over.
  for (std::string_view text : {"Zg", "Zg=", "Z===", "Zg=a", "Zm9v=", "Zm-v", "Zm9v\n", "Zh=="}) {
    EXPECT_FALSE(Base64Decode(text)) << text;
  }
}

}  // namespace
}  // namespace norva
