#include "launcher/game_transport.h"

#include <gtest/gtest.h>

#include <optional>

#include "base/testing/temp_dir.h"
#include "launcher/testing/elf_image.h"
#include "launcher/testing/pe_image.h"
#include "tests/fake_client.h"

namespace norva::launcher {
namespace {

using namespace std::string_literals;
using platform::ExecutableFormat;
using testing::ElfImage;
using testing::ElfSection;
using testing::kTunnelMarker;
using testing::PeImage;
using testing::PeSection;

const std::string kRefuzat =
    "this launcher requires a client supporting the authenticated game tunnel; repair the "
    "installation";

// A build with a game TLS identity checks every client.
constexpr std::string_view kIdentity = "game.example";

class CheckGameTransportTest : public ::testing::Test {
 protected:
  Error check(const std::string& bytes, ExecutableFormat format = ExecutableFormat::kPe) {
    const Path client = dir_.path() / "Norva-Main.exe";
    EXPECT_FALSE(WriteFile(client, bytes));
    return checkGameTransport(client, kIdentity, format);
  }

  TempDir dir_;
};

TEST_F(CheckGameTransportTest, MarkerSection) {
  const PeSection text{".text", std::string(64, '\xcc'), {}, {}};
  struct Case {
    const char* name;
    std::vector<PeSection> sectiuni;
    bool ok;
  };
  const Case cases[] = {
      {"marker, padded as a linker does",
       {text, {".nvtls", kTunnelMarker + std::string(492, '\0'), {}, {}}},
       true},
      {"marker exactly", {{".nvtls", kTunnelMarker, {}, {}}, text}, true},
      {"no such section", {text}, false},
      {"shorter than 20 bytes", {text, {".nvtls", kTunnelMarker, 19, {}}}, false},
      {"no zero byte", {text, {".nvtls", "NORVA_TLS_TUNNEL_V1", {}, {}}}, false},
      {"another version", {text, {".nvtls", "NORVA_TLS_TUNNEL_V2\0"s, {}, {}}}, false},
      {"longer name", {text, {".nvtlsx", kTunnelMarker, {}, {}}}, false},
      {"name in capitals", {text, {".NVTLS", kTunnelMarker, {}, {}}}, false},
      {"the first of two counts",
       {{".nvtls", std::string(20, 'x'), {}, {}}, {".nvtls", kTunnelMarker, {}, {}}},
       false},
      {"content beyond the file's end", {text, {".nvtls", "", 20, 1 << 20}}, false},
  };
  for (const auto& c : cases) {
    Error err = check(PeImage(c.sectiuni));
    if (c.ok) {
      EXPECT_FALSE(err) << c.name << ": " << err.Message();
    } else {
      ASSERT_TRUE(err) << c.name;
      EXPECT_EQ(err.Message(), kRefuzat) << c.name;
    }
  }
}

TEST_F(CheckGameTransportTest, MarkerSectionOfAnELFFile) {
  const ElfSection text{".text", std::string(64, '\xcc'), {}, false};
  struct Case {
    const char* name;
    std::vector<ElfSection> sectiuni;
    bool ok;
  };
  const Case cases[] = {
      {"marker", {text, {".nvtls", kTunnelMarker, {}, false}}, true},
      {"marker and more", {{".nvtls", kTunnelMarker + "xyz", {}, false}, text}, true},
      {"no such section", {text}, false},
      {"shorter than 20 bytes", {text, {".nvtls", kTunnelMarker, 19, false}}, false},
      {"no content in the file", {text, {".nvtls", kTunnelMarker, {}, true}}, false},
      {"another version", {text, {".nvtls", "NORVA_TLS_TUNNEL_V2\0"s, {}, false}}, false},
      {"longer name", {text, {".nvtlsx", kTunnelMarker, {}, false}}, false},
      {"the first of two counts",
       {{".nvtls", std::string(20, 'x'), {}, false}, {".nvtls", kTunnelMarker, {}, false}},
       false},
      {"content beyond the file's end", {text, {".nvtls", "", 1 << 20, false}}, false},
  };
  for (const auto& c : cases) {
    Error err = check(ElfImage(c.sectiuni), ExecutableFormat::kElf);
    if (c.ok) {
      EXPECT_FALSE(err) << c.name << ": " << err.Message();
    } else {
      ASSERT_TRUE(err) << c.name;
      EXPECT_EQ(err.Message(), kRefuzat) << c.name;
    }
  }
  const std::string image = ElfImage({text, {".nvtls", kTunnelMarker, {}, false}});
  for (const std::string& bytes :
       {PeImage({{".nvtls", kTunnelMarker, {}, {}}}), image.substr(0, 40), image.substr(0, 100)}) {
    Error err = check(bytes, ExecutableFormat::kElf);
    ASSERT_TRUE(err);
    EXPECT_TRUE(err.Message().starts_with(
        "nu pot citi " + PathToUtf8(dir_.path() / "Norva-Main.exe") + " ca imagine ELF: "))
        << err.Message();
  }
}

// The stand-in client is built for this system, with the marker, as a client for a build
// with a game TLS identity is.
TEST_F(CheckGameTransportTest, ThisSystemsProgramCarriesItInItsOwnFormat) {
  EXPECT_FALSE(checkGameTransport(norva::testing::FakeClientProgram(), kIdentity));
  // A program of this system without the marker.
  Error err = checkGameTransport(platform::ExecutablePath().value(), kIdentity);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), kRefuzat);
}

TEST_F(CheckGameTransportTest, FilesThatAreNoPEImage) {
  const std::string image = PeImage({{".nvtls", kTunnelMarker, {}, {}}});
  std::string signature = image;
  signature[64] = 'X';
  const std::string cases[] = {
      "\x7f"
      "ELF\2\1\1" +
          std::string(200, '\0'),
      "MZ", signature, image.substr(0, 64 + 24 + 240 + 20),  // the section table cut short
  };
  for (const auto& bytes : cases) {
    Error err = check(bytes);
    ASSERT_TRUE(err);
    EXPECT_TRUE(err.Message().starts_with(
        "nu pot citi " + PathToUtf8(dir_.path() / "Norva-Main.exe") + " ca imagine PE: "))
        << err.Message();
  }
  EXPECT_TRUE(Is(checkGameTransport(dir_.path() / "missing.exe", kIdentity), ErrNotExist));
}

TEST_F(CheckGameTransportTest, PlainBuildChecksNothing) {
  EXPECT_FALSE(checkGameTransport(dir_.path() / "missing.exe", ""));
}

}  // namespace
}  // namespace norva::launcher
