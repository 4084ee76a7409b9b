// Start failures made on purpose with Linux file modes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "base/testing/temp_dir.h"
#include "launcher/main/game_launch.h"
#include "launcher/main/settings.h"
#include "launcher/testing/elf_image.h"
#include "launcher/testing/plain_settings.h"

namespace norva::launcher {
namespace {

// The retry decision reads the start error's text, which names the client's path: a folder
// named so stands in for the system's refusal for want of administrator rights.
TEST(PornesteLinux, StartRefusedForElevationIsRetriedElevatedInPlainBuildsOnly) {
  setariCompilare setari = PlainSettings();
  TempDir dir;
  const Path langa = dir.path() / "requires elevation";
  ASSERT_FALSE(MakeDirs(langa));
  const Path client = langa / "Norva-Main.exe";
  // An ELF file with the marker, which no system runs.
  const std::string marcaj("NORVA_TLS_TUNNEL_V1\0", 20);
  ASSERT_FALSE(WriteFile(client, testing::ElfImage({{".nvtls", marcaj, {}, false}})));

  ::chmod(client.c_str(), 0644);
  Error plain = porneste(client, langa, true, setari);
  EXPECT_EQ(plain.Message(), "nu pot porni jocul: cannot start " + client.string() +
                                 " with administrator rights: not available on this system");

  setari.gameTLSName = "game.example";
  ::chmod(client.c_str(), 0755);
  Error tls = porneste(client, langa, true, setari);
  EXPECT_EQ(tls.Message(),
            "nu pot porni jocul: cannot start " + client.string() + ": Exec format error");
  EXPECT_EQ(ReadFile(langa / "retea.txt").value_or(""), "live\n") << "written after the check";
}

}  // namespace
}  // namespace norva::launcher
