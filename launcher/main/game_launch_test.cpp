#include "launcher/main/game_launch.h"

#include <gtest/gtest.h>

#include <cctype>
#include <future>
#include <mutex>
#include <random>

#include "base/testing/temp_dir.h"
#include "game-transport/testing/test_net.h"
#include "launcher/fereastra/fereastra.h"
#include "launcher/main/forwarding.h"
#include "launcher/main/settings.h"
#include "launcher/main/tunel.h"
#include "launcher/testing/own_tunnel.h"
#include "launcher/testing/plain_settings.h"
#include "launcher/testing/recording_shell.h"
#include "launcher/ui_module/prezentare.h"
#include "launcher/ui_module/web_ui.h"
#include "platform/system.h"
#include "tests/fake_client.h"

namespace norva::launcher {
namespace {

using namespace std::chrono_literals;
using norva::testing::CountLogged;
using norva::testing::WaitLogged;

class GameLaunchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseOwnTunnelNames();
    // Clients of this test's own name: other tests' clients, or a game that runs on the
    // machine, are not this test's open clients. (Wine's process list holds only the
    // programs of its own prefix, and there a client keeps its file's name.)
#ifndef _WIN32
    client_ = fmt::format("nm{:08x}.exe", std::random_device()());
    setari_.clienti = {client_};
#endif
    vedeSpusele = [this](std::string_view titlu, std::string_view detaliu) {
      std::lock_guard lock(mu_);
      spuse_.emplace_back(std::string(titlu) + " | " + std::string(detaliu));
    };
  }
  void TearDown() override {
    vedeSpusele = nullptr;
    intreabaCu = intreabaCuFereastra;
  }

  std::vector<std::string> said() {
    std::lock_guard lock(mu_);
    return spuse_;
  }
  bool waitUntilSaid(const std::string& spus) {
    for (int i = 0; i < 2000; ++i) {
      for (const auto& s : said()) {
        if (s == spus) return true;
      }
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }
  void finishClient(const std::string& nume) {
    ASSERT_FALSE(WriteFile(langa_.path() / nume, ""));
  }
  // The stand-in client in the launcher's folder, going by this test's client name.
  void installFakeClient(const Path& folder, const std::string& config = "") {
    norva::testing::InstallFakeClient(folder, clientName() + config);
  }
  void configureFakeClient(const Path& folder, const std::string& config) {
    norva::testing::ConfigureFakeClient(folder, clientName() + config);
  }
  std::string clientName() const {
    return client_.empty() ? "" : "nume=" + client_ + "\n";
  }

  TempDir langa_;
  setariCompilare setari_ = PlainSettings();
  optiuniJoc joc_{.verificaClienti = 20ms,
                  .intrebareDinNou = 10ms,
                  // Out of the way of the tests that do not look at the switch to "running".
                  .panaLaRulare = 24h};
  std::string client_;  // empty: the clients keep their file's name
  std::mutex mu_;
  std::vector<std::string> spuse_;  // "title | detail", guarded by mu_
};

TEST_F(GameLaunchTest, MissingClient) {
  const std::string want = "nu gasesc Norva-Main.exe langa lansator";
  EXPECT_EQ(pornesteJocul(langa_.path(), setari_, joc_).Message(), want);
  EXPECT_EQ(pornesteInPlus(langa_.path(), setari_).Message(), want);
  EXPECT_EQ(joaca(langa_.path(), setari_, joc_).Message(), want);
  EXPECT_FALSE(tunelulEGata());
  EXPECT_FALSE(fClientNou());
}

TEST_F(GameLaunchTest, ClientStartsInTheLauncherFolderAfterTheNetworkModeFile) {
  installFakeClient(langa_.path());
  ASSERT_FALSE(porneste(langa_.path() / "Norva-Main.exe", langa_.path(), true, setari_));
  EXPECT_EQ(norva::testing::ClientLog(langa_.path()).at(0),
            "start cwd=" + PathToUtf8(langa_.path()) + " tunel=- retea=live");
}

TEST_F(GameLaunchTest, PlayedClientReachesTheGameServerThroughTheLauncher) {
  using namespace gametransport::testing;
  const int port = FreePort();
  TestServer gameServer(Plain(Behaviour::kEcho), "127.0.0.2", port);
  ASSERT_FALSE(deschidePort(gameDialer(setari_), "127.0.0.2", port, setari_));
  installFakeClient(langa_.path(), fmt::format("port={}\n", port));
  EXPECT_FALSE(joaca(langa_.path(), setari_, joc_));
  EXPECT_EQ(CountLogged(langa_.path(), "echo=ok"), 1);
  inchidePorturile();
}

TEST_F(GameLaunchTest, RunEndsWithTheFirstClientsErrorOnceEveryClientClosed) {
  installFakeClient(langa_.path(), "exit=3\nasteapta=unu\n");
  auto run = std::async(std::launch::async, [&] { return joaca(langa_.path(), setari_, joc_); });
  ASSERT_TRUE(WaitLogged(langa_.path(), "start", 1));
  EXPECT_TRUE(tunelulEGata()) << "a second launcher may add a client now";
  auto unulInPlus = fClientNou();
  ASSERT_TRUE(unulInPlus);

  configureFakeClient(langa_.path(), "asteapta=doi\n");
  unulInPlus();
  ASSERT_TRUE(waitUntilSaid("Pornesc jocul | inca un client pornit"));
  ASSERT_TRUE(WaitLogged(langa_.path(), "start", 2));

  finishClient("unu");
  ASSERT_TRUE(WaitLogged(langa_.path(), "end exit=3", 1));
  EXPECT_EQ(run.wait_for(100ms), std::future_status::timeout) << "the second client still runs";
  finishClient("doi");
  EXPECT_EQ(run.get().Message(), "clientul s-a inchis cu codul 3");
  EXPECT_FALSE(tunelulEGata()) << "dropped before the launcher's last steps";
  EXPECT_FALSE(fClientNou());
  EXPECT_EQ(said().at(0), "Pornesc jocul | ");
  EXPECT_EQ(said().at(1), "Mai deschid un client | ");
}

// In the web window "running" also minimises it: never over the error of a failed launch.
TEST_F(GameLaunchTest, RunningOnlyOnceTheClientStarted) {
  joc_.panaLaRulare = 10ms;  // this test waits for the switch
  RecordingShell shell;
  webUI host{&shell};
  web = &host;
  auto running = [&] {
    const auto calls = shell.Calls();
    return std::count(calls.begin(), calls.end(), "minimize");
  };
  EXPECT_TRUE(joaca(langa_.path(), setari_, joc_));  // no client
  std::this_thread::sleep_for(20 * joc_.panaLaRulare);
  EXPECT_EQ(running(), 0);
  EXPECT_NE(host.copie().st, "running");

  installFakeClient(langa_.path(), "asteapta=gata\n");
  auto run = std::async(std::launch::async, [&] { return joaca(langa_.path(), setari_, joc_); });
  for (int i = 0; i < 2000 && running() == 0; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(running(), 1) << "the started client's launch is running";
  EXPECT_EQ(host.copie().st, "running");
  finishClient("gata");
  EXPECT_FALSE(run.get());
  web = nullptr;
}

TEST_F(GameLaunchTest, AnotherClientThatCannotStartIsShown) {
  installFakeClient(langa_.path(), "asteapta=gata\n");
  auto run = std::async(std::launch::async, [&] { return joaca(langa_.path(), setari_, joc_); });
  ASSERT_TRUE(WaitLogged(langa_.path(), "start", 1));
  // Renamed aside, since Windows keeps a running program's file from being removed.
  ASSERT_FALSE(Rename(langa_.path() / "Norva-Main.exe", langa_.path() / "Norva-Main.exe.vechi"));
  fClientNou()();
  EXPECT_TRUE(
      waitUntilSaid("Nu am putut deschide clientul | nu gasesc Norva-Main.exe langa lansator"));
  finishClient("gata");
  EXPECT_FALSE(run.get());
}

TEST_F(GameLaunchTest, SecondLaunchersClientStartsWithoutWaiting) {
  installFakeClient(langa_.path(), "asteapta=gata\n");
  ASSERT_FALSE(pornesteInPlus(langa_.path(), setari_));
  EXPECT_EQ(said(), std::vector<std::string>{"Pornesc jocul | "});
  ASSERT_TRUE(WaitLogged(langa_.path(), "start", 1));
  EXPECT_TRUE(keldoDeschis(langa_.path(), setari_));
  finishClient("gata");
  ASSERT_TRUE(WaitLogged(langa_.path(), "end", 1));
}

TEST_F(GameLaunchTest, OpenClientIsFoundByNameInAnyLetterCase) {
  installFakeClient(langa_.path(), "asteapta=gata\n");
  ASSERT_FALSE(porneste(langa_.path() / "Norva-Main.exe", langa_.path(), false, setari_));
  ASSERT_TRUE(WaitLogged(langa_.path(), "start", 1));
  const std::string nume = setari_.clienti.at(0);
  std::string mari = nume;
  for (char& c : mari) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  setari_.clienti = {"altceva.exe", mari};
  EXPECT_TRUE(keldoDeschis(langa_.path(), setari_));
  setari_.clienti = {nume.substr(0, nume.size() - 4)};  // without ".exe"
  EXPECT_FALSE(keldoDeschis(langa_.path(), setari_));
  finishClient("gata");
  ASSERT_TRUE(WaitLogged(langa_.path(), "end", 1));
}

TEST_F(GameLaunchTest, OpenClientQuestionComesBackUntilTheClientCloses) {
  installFakeClient(langa_.path(), "asteapta=gata\n");
  ASSERT_FALSE(porneste(langa_.path() / "Norva-Main.exe", langa_.path(), false, setari_));
  ASSERT_TRUE(WaitLogged(langa_.path(), "start", 1));

  std::vector<std::string> intrebari;
  intreabaCu = [&](std::string_view text, std::string_view sub, std::string_view da,
                   std::string_view nu) {
    intrebari.push_back(fmt::format("{} / {} / {} / {}", text, sub, da, nu));
    if (intrebari.size() == 2) finishClient("gata");  // the player closed it, then pressed OK
    return true;
  };
  EXPECT_TRUE(asteaptaSaInchida(langa_.path(), setari_, joc_));
  ASSERT_GE(intrebari.size(), 2u);
  EXPECT_EQ(intrebari[0],
            "The Keldo client is already open. / Close it and press OK so the new files can be "
            "written. / OK / Cancel");

  intrebari.clear();
  installFakeClient(langa_.path(), "asteapta=iar\n");
  ASSERT_FALSE(porneste(langa_.path() / "Norva-Main.exe", langa_.path(), false, setari_));
  ASSERT_TRUE(WaitLogged(langa_.path(), "start", 2));
  intreabaCu = [&](auto...) {
    intrebari.push_back("cancel");
    return false;
  };
  EXPECT_FALSE(asteaptaSaInchida(langa_.path(), setari_, joc_));
  EXPECT_EQ(intrebari.size(), 1u);
  finishClient("iar");
  ASSERT_TRUE(WaitLogged(langa_.path(), "end", 2));
}

TEST_F(GameLaunchTest, TlsBuildRefusesAClientWithoutTheMarkerBeforeWritingAnything) {
  setari_.gameTLSName = "game.example";
  // A program built for this system, without the marker: this test program.
  std::filesystem::copy_file(platform::ExecutablePath().value(), langa_.path() / "Norva-Main.exe");
  EXPECT_TRUE(pornesteJocul(langa_.path(), setari_, joc_));
  EXPECT_FALSE(Stat(langa_.path() / "retea.txt"));
}

TEST_F(GameLaunchTest, TlsBuildStartsAClientWithTheMarkerAndTheTunnelsMark) {
  setari_.gameTLSName = "game.example";
  installFakeClient(langa_.path());
  EXPECT_FALSE(pornesteJocul(langa_.path(), setari_, joc_));
  EXPECT_EQ(norva::testing::ClientLog(langa_.path()).at(0),
            "start cwd=" + PathToUtf8(langa_.path()) + " tunel=1 retea=live");
}

TEST_F(GameLaunchTest, NetworkModeFileThatCannotBeWritten) {
  installFakeClient(langa_.path());
  ASSERT_FALSE(MakeDirs(langa_.path() / "retea.txt"));
  Error err = porneste(langa_.path() / "Norva-Main.exe", langa_.path(), true, setari_);
  ASSERT_TRUE(err);
  EXPECT_TRUE(err.Message().starts_with("nu pot seta reteaua pentru joc: ")) << err.Message();
  EXPECT_EQ(CountLogged(langa_.path(), "start"), 0);
}

}  // namespace
}  // namespace norva::launcher
