#include "launcher/main/self_replace.h"

#include <gtest/gtest.h>

#include "base/testing/temp_dir.h"
#include "launcher/main/settings.h"
#include "launcher/testing/plain_settings.h"

namespace norva::launcher {
namespace {

TEST(NumeleNou, InsertsBeforeTheLastElementsExtension) {
  const std::pair<std::string, std::string> cases[] = {
      {"Norva.exe", "Norva_nou.exe"},
      {"dir/Norva.exe", "dir/Norva_nou.exe"},
      {"a.b/run", "a.b/run_nou"},
      {"a.b\\run", "a.b\\run_nou"},
      {"archive.tar.gz", "archive.tar_nou.gz"},
      {"noext", "noext_nou"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(numeleNou(in), want);
}

TEST(TintaDepot, OnlyTheRunningLaunchersOwnName) {
  const std::string own = numeleMeu();
  auto ToUpperAscii = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  };
  EXPECT_EQ(tintaDepot(own), numeleNou(own));
  EXPECT_EQ(tintaDepot(ToUpperAscii(own)), numeleNou(ToUpperAscii(own)));
  EXPECT_EQ(tintaDepot("Norva-Main.exe"), "Norva-Main.exe");
  EXPECT_EQ(tintaDepot("bin/" + own), "bin/" + own);
}

class Swap : public ::testing::Test {
 protected:
  void writeNamed(const std::string& name, const std::string& content) {
    ASSERT_FALSE(WriteFile(dir.path() / name, content));
  }
  std::string readNamed(const std::string& name) {
    return ReadFile(dir.path() / name).value_or("<none>");
  }
  TempDir dir;
  setariCompilare setari = PlainSettings();
};

TEST_F(Swap, StagedFileTakesThePlaceAndTheOldOneIsKept) {
  writeNamed("Norva-Main.exe", "old");
  writeNamed("Norva-Main_nou.exe", "new");
  writeNamed("Norva-Main.exe.vechi", "older");
  ASSERT_FALSE(schimbaVersiuneaNoua(dir.path(), {"Norva-Main.exe"}, setari.gameTLSName));
  EXPECT_EQ(readNamed("Norva-Main.exe"), "new");
  EXPECT_EQ(readNamed("Norva-Main.exe.vechi"), "old");
  EXPECT_EQ(readNamed("Norva-Main_nou.exe"), "<none>");
}

TEST_F(Swap, MissingTargetAndTheSecondStagedForm) {
  writeNamed("a_nou.bin", "first form");
  writeNamed("a.bin.nou", "second form");
  writeNamed("b.bin.nou", "b new");
  ASSERT_FALSE(schimbaVersiuneaNoua(dir.path(), {"a.bin", "b.bin", "c.bin"}, setari.gameTLSName));
  EXPECT_EQ(readNamed("a.bin"), "first form");
  EXPECT_EQ(readNamed("a.bin.nou"), "second form");  // the first form wins; the other stays
  EXPECT_EQ(readNamed("b.bin"), "b new");
  EXPECT_EQ(readNamed("a.bin.vechi"), "<none>");
}

TEST_F(Swap, TlsBuildRefusesAStagedLauncherWithAnotherIdentity) {
  const std::string own = numeleMeu();
  setari.gameTLSName = "game.example";
  writeNamed(own, "running");
  const std::string staged = numeleNou(own);
  struct Case {
    std::string content;
    std::string error;
  };
  const Case cases[] = {
      {"no record", "cannot verify staged launcher transport: "},
      {"\x7fNORVA-BUILD-RECORD-1\nNORVA_GAME_TLS_NAME=\n\x7f",
       "staged launcher does not retain game TLS identity \"game.example\""},
      {"\x7fNORVA-BUILD-RECORD-1\nNORVA_GAME_TLS_NAME=other.example\n\x7f",
       "staged launcher does not retain game TLS identity \"game.example\""},
  };
  for (const auto& c : cases) {
    writeNamed(staged, c.content);
    const Error err = schimbaVersiuneaNoua(dir.path(), {own, "Norva-Main.exe"}, setari.gameTLSName);
    EXPECT_TRUE(err.Message().starts_with(c.error)) << err.Message();
    EXPECT_EQ(readNamed(own), "running");  // nothing renamed
    EXPECT_EQ(readNamed(staged), c.content);
  }
  writeNamed(
      staged,
      "\x7fNORVA-BUILD-RECORD-1\nNORVA_GAME_TLS_NAME=x\nNORVA_GAME_TLS_NAME=game.example\n\x7f");
  EXPECT_FALSE(schimbaVersiuneaNoua(dir.path(), {own}, setari.gameTLSName));
  EXPECT_EQ(readNamed(own + ".vechi"), "running");
}

}  // namespace
}  // namespace norva::launcher
