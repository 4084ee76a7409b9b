/*
 * Checks Signature on typical error texts: what is replaced, what must stay, and that the result
 * is cut to valid UTF-8.
 */
#include "service/signature.h"

#include <gtest/gtest.h>

namespace norva::service {
namespace {

TEST(Signature, TakesOutWhatVariesFromOnePlayerToTheNext) {
  // The texts that stay matter as much as those replaced: a quoted name without a slash is no
  // path, deadbeef has 8 hexadecimal letters but no decimal digit, and an unclosed quote is plain
  // text. The digits of sha256 are replaced even inside a word.
  const struct {
    const char* text;
    const char* signature;
  } cases[] = {
      {R"(open "C:\\Games\\Norva\\data\\world.pak": access denied)",
       R"(open "<path>": access denied)"},
      {R"(rename "data/a.pak.norva-tmp" to "data/a.pak": busy)",
       R"(rename "<path>" to "<path>": busy)"},
      {R"(client "Norva-Main.exe" exited with status 3221225477)",
       R"(client "Norva-Main.exe" exited with status <n>)"},
      {"chunk 3f2a9c0d1e4b5a6978c0d1e2f3a4b5c6 failed its hash", "chunk <hex> failed its hash"},
      {"access violation at 0x7FFD1A2B in module", "access violation at <hex> in module"},
      {"downloaded 12.5 MiB of 40 MiB", "downloaded <n> MiB of <n> MiB"},
      {"a deadbeef word and facade stay", "a deadbeef word and facade stay"},
      {"port 30001:\n\n   connection   refused", "port <n>: connection refused"},
      {"the archive sha256 was wrong", "the archive sha<n> was wrong"},
      {R"(an unclosed "quote/with a slash)", R"(an unclosed "quote/with a slash)"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Signature(c.text), c.signature) << c.text;
}

TEST(Signature, ReportsOfOneFaultShareOneSignature) {
  EXPECT_EQ(Signature(R"(open "/home/ana/norva/x.pak": disk full after 1024 bytes)"),
            Signature(R"(open "/home/bob/games/y.pak": disk full after 77 bytes)"));
  EXPECT_NE(Signature("connect: connection refused"), Signature("connect: timed out"));
}

TEST(Signature, IsCutToItsLimitOnACharacterBoundaryAndValidUTF8) {
  std::string text;
  for (int i = 0; i < 400; ++i) text += "\xC8\x99";  // ș, two bytes each
  // The 800 bytes are cut to 300, which is 150 whole characters; an odd size would mean that one
  // was split.
  const std::string cut = Signature(text);
  EXPECT_LE(cut.size(), kMaxSignature);
  EXPECT_EQ(cut.size() % 2, 0u);
  // The byte 0xFF cannot occur in UTF-8, so it becomes U+FFFD.
  EXPECT_EQ(Signature("bad \xFF byte"), "bad \xEF\xBF\xBD byte");
}

}  // namespace
}  // namespace norva::service
