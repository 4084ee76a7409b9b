// Start failures made on purpose with Linux file modes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <random>

#include "base/testing/temp_dir.h"
#include "launcher/main/game_launch.h"
#include "launcher/main/settings.h"
#include "launcher/testing/elf_image.h"
#include "launcher/testing/plain_settings.h"
#include "launcher/ui_module/prezentare.h"
#include "platform/process.h"
#include "tests/fake_client.h"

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

// Another user's client belongs to another installation unless it runs from this folder.
// The other user is "nobody", through setpriv, so the test needs root.
TEST(KeldoDeschisLinux, AnotherUsersClientCountsOnlyWhenItRunsFromThisFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "starting a process as another user needs root";
  enum class where { here, hereThroughALink, elsewhere };  // the client runs
  struct clientCase {
    const char* what;
    bool otherUser;
    where runsIn;
    bool open;
  };
  const clientCase cases[] = {
      {"another user's, another folder", true, where::elsewhere, false},
      {"another user's, this folder", true, where::here, true},
      {"another user's, this folder named through a link", true, where::hereThroughALink, true},
      {"this user's, another folder", false, where::elsewhere, true},
  };
  for (const clientCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir game, other;
    const Path& folder = c.runsIn == where::elsewhere ? other.path() : game.path();
    Path launcherFolder = game.path();
    if (c.runsIn == where::hereThroughALink) {
      launcherFolder = other.path() / "link";
      std::filesystem::create_directory_symlink(game.path(), launcherFolder);
    }
    ::chmod(folder.c_str(), 0777);  // the other user's client writes its log there
    const std::string name = fmt::format("nu{:08x}.exe", std::random_device()());
    setariCompilare setari = PlainSettings();
    setari.clienti = {name};
    norva::testing::InstallFakeClient(folder, "nume=" + name + "\nasteapta=gata\n");
    std::vector<std::string> program{PathToUtf8(folder / "Norva-Main.exe")};
    if (c.otherUser) {
      program.insert(program.begin(),
                     {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"});
    }
    auto client = platform::Process::Start(
        {program.front(), {program.begin() + 1, program.end()}, folder, std::nullopt});
    ASSERT_TRUE(client) << client.error().Message();
    ASSERT_TRUE(norva::testing::WaitLogged(folder, "start", 1));

    EXPECT_EQ(keldoDeschis(launcherFolder, setari), c.open);
    int asked = 0;
    intreabaCu = [&](auto...) {
      ++asked;
      return false;
    };
    EXPECT_EQ(asteaptaSaInchida(launcherFolder, setari), !c.open);
    EXPECT_EQ(asked, c.open ? 1 : 0);
    intreabaCu = intreabaCuFereastra;

    ASSERT_FALSE(WriteFile(folder / "gata", ""));
    const auto end = client->Wait();
    ASSERT_TRUE(end) << end.error().Message();
    EXPECT_TRUE(end->Success());
  }
}

}  // namespace
}  // namespace norva::launcher
