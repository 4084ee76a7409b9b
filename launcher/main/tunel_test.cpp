#include "launcher/main/tunel.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "base/testing/temp_dir.h"
#include "base/testing/wait.h"
#include "game-transport/testing/test_net.h"
#include "launcher/main/forwarding.h"
#include "launcher/main/settings.h"
#include "launcher/testing/own_tunnel.h"
#include "launcher/testing/plain_settings.h"
#include "platform/named_object.h"
#include "platform/process.h"
#include "platform/system.h"
#include "tests/fake_client.h"

namespace norva::launcher {
namespace {

using namespace std::chrono_literals;

// Gives the two objects names of this test's own, and lets go of them afterwards.
class TunelTest : public ::testing::Test {
 protected:
  void TearDown() override {
    inchideTunelul();
    retrageTunelGata();
  }

  const numeleTunelului nume_ = OwnTunnelNames();

  // Another launcher's hold on `name`.
  static platform::NamedObject otherHold(const std::string& name) {
    return platform::NamedObject::Create(name).value();
  }
};

TEST(TunnelMarker, SuffixFollowsTheIdentity) {
  setariCompilare setari = PlainSettings();
  EXPECT_EQ(tunnelMarker(kBazaTunel, setari), "Local\\NorvaLansatorTunel");
  setari.gameTLSName = "game.example";
  EXPECT_EQ(tunnelMarker(kBazaTunel, setari),
            "Local\\NorvaLansatorTunel.TLS.ce76ae9b004b100716341f24");
  EXPECT_EQ(tunnelMarker(kBazaTunelGata, setari),
            "Local\\NorvaLansatorTunelGata.TLS.ce76ae9b004b100716341f24");
}

TEST_F(TunelTest, TakesAFreeTunnelAndKeepsIt) {
  EXPECT_TRUE(iauTunelul(nume_));
  EXPECT_FALSE(tunelulEAltuia(nume_)) << "held by this launcher";
  EXPECT_TRUE(platform::NamedObject::Create(nume_.tunel)->Existed());
  inchideTunelul();
  EXPECT_FALSE(platform::NamedObject::Create(nume_.tunel)->Existed()) << "let go for a restart";
}

TEST_F(TunelTest, TunnelOfAnotherLauncher) {
  auto altul = otherHold(nume_.tunel);
  EXPECT_FALSE(iauTunelul(nume_));
  EXPECT_TRUE(tunelulEAltuia(nume_));
  altul.Close();
  EXPECT_FALSE(tunelulEAltuia(nume_)) << "taken over once the other one let go";
}

TEST_F(TunelTest, ReadyMarkerOfEitherLauncher) {
  EXPECT_FALSE(tunelulEGata(nume_));
  anuntaTunelGata(nume_);
  EXPECT_TRUE(tunelulEGata(nume_));
  retrageTunelGata();
  EXPECT_FALSE(tunelulEGata(nume_));

  auto altul = otherHold(nume_.gata);
  EXPECT_TRUE(tunelulEGata(nume_));
  anuntaTunelGata(nume_);  // holds it too, though it existed
  altul.Close();
  EXPECT_TRUE(tunelulEGata(nume_));
  retrageTunelGata();
  EXPECT_FALSE(tunelulEGata(nume_));
}

TEST(AsteaptaTunelul, EndsOnTheFirstAnswer) {
  struct Case {
    const char* name;
    int viuPana, gataDe;  // checks for which lansatorViu is true; the check at which gata is
    bool want;
  };
  const Case cases[] = {
      {"the other launcher went away", 3, 100, false},
      {"its game started", 100, 3, true},
      {"gone counts before ready", 0, 0, false},
      {"time ran out", 1000, 1000, false},
  };
  for (const auto& c : cases) {
    int checks = 0;
    const bool got = asteaptaTunelul([&] { return checks++ < c.viuPana; },
                                     [&] { return checks >= c.gataDe; }, 30ms, 1ms);
    EXPECT_EQ(got, c.want) << c.name;
  }
}

// The probe program beside this test program.
Path probeProgram() {
  const Path self = platform::ExecutablePath().value();
  return self.parent_path() / ("tunnel_probe" + self.extension().string());
}

platform::Process startProbe(std::vector<std::string> args) {
  auto process = platform::Process::Start({probeProgram(), std::move(args), {}, {}});
  EXPECT_TRUE(process) << process.error().Message();
  return std::move(*process);
}

// Waits for a probe's one-word outcome.
std::string outcomeIn(const Path& file, std::chrono::milliseconds limit = 10s) {
  std::string outcome = "(none)";
  (void)norva::testing::WaitUntil(
      [&] {
        auto text = ReadFile(file);
        if (text && !text->empty()) outcome = *text;
        return text && !text->empty();
      },
      {.limit = limit});
  return outcome;
}

TEST_F(TunelTest, OfTwoLaunchersStartedAtOnceExactlyOneTakesTheTunnel) {
  for (int round = 0; round < 10; ++round) {
    TempDir dir;
    const std::string start = (dir.path() / "start").string(),
                      stop = (dir.path() / "stop").string();
    std::vector<platform::Process> probes;
    for (const char* result : {"a", "b"}) {
      probes.push_back(
          startProbe({"ia", nume_.tunel, nume_.gata, (dir.path() / result).string(), start, stop}));
    }
    // Both wait at the start line before it is given.
    ASSERT_EQ(outcomeIn(dir.path() / "a.pregatit"), "pregatit");
    ASSERT_EQ(outcomeIn(dir.path() / "b.pregatit"), "pregatit");
    ASSERT_FALSE(WriteFile(start, ""));
    const std::string a = outcomeIn(dir.path() / "a"), b = outcomeIn(dir.path() / "b");
    EXPECT_EQ(a + b == "10" || a + b == "01", true) << "round " << round << ": " << a << b;
    ASSERT_FALSE(WriteFile(stop, ""));
    for (auto& p : probes) EXPECT_TRUE(p.Wait());
  }
}

TEST_F(TunelTest, KilledLauncherLeavesNoTunnel) {
  TempDir dir;
  const std::string now = (dir.path() / "start").string();
  ASSERT_FALSE(WriteFile(now, ""));
  platform::Process holder =
      startProbe({"ia", nume_.tunel, nume_.gata, (dir.path() / "a").string(), now, "never"});
  ASSERT_EQ(outcomeIn(dir.path() / "a"), "1");
  EXPECT_TRUE(tunelulEAltuia(nume_));
  ASSERT_FALSE(holder.Terminate());
  ASSERT_TRUE(holder.Wait());
  EXPECT_TRUE(iauTunelul(nume_));
}

// This process plays the first launcher; a probe process plays the second.
class CaAlDoileaLansator : public TunelTest {
 protected:
  platform::Process startSecond(std::chrono::milliseconds limita) {
    return startProbe({"al-doilea", nume_.tunel, nume_.gata, (dir_.path() / "rezultat").string(),
                       std::to_string(limita.count()), "5", dir_.path().string()});
  }
  std::string secondsOutcome() { return outcomeIn(dir_.path() / "rezultat"); }
  // Until the second launcher found the tunnel taken and waits.
  void waitUntilSecondWaits() { ASSERT_EQ(outcomeIn(dir_.path() / "rezultat.astept"), "astept"); }

  TempDir dir_;
};

TEST_F(CaAlDoileaLansator, SecondOpensOneMoreClientThroughTheFirstOnesPorts) {
  using namespace gametransport::testing;
  const int port = FreePort();
  TestServer gameServer(Plain(Behaviour::kEcho), "127.0.0.2", port);
  ASSERT_FALSE(deschidePort(gametransport::DialTcp, "127.0.0.2", port, PlainSettings()));
  norva::testing::InstallFakeClient(dir_.path(), fmt::format("port={}\n", port));

  ASSERT_TRUE(iauTunelul(nume_));
  platform::Process second = startSecond(10s);
  waitUntilSecondWaits();
  EXPECT_EQ(norva::testing::CountLogged(dir_.path(), "start"), 0) << "no client before the game";
  anuntaTunelGata(nume_);
  EXPECT_EQ(secondsOutcome(), "gata");
  ASSERT_TRUE(norva::testing::WaitLogged(dir_.path(), "echo=", 1));
  EXPECT_EQ(norva::testing::CountLogged(dir_.path(), "echo=ok"), 1);
  EXPECT_TRUE(second.Wait());
  inchidePorturile();
}

TEST_F(CaAlDoileaLansator, SecondTakesOverWhenTheFirstGoesAway) {
  ASSERT_TRUE(iauTunelul(nume_));
  platform::Process second = startSecond(10s);
  waitUntilSecondWaits();
  inchideTunelul();
  EXPECT_EQ(secondsOutcome(), "preluat");
  EXPECT_TRUE(second.Wait());
}

TEST_F(CaAlDoileaLansator, SecondGivesUpAfterTheLimit) {
  ASSERT_TRUE(iauTunelul(nume_));
  platform::Process second = startSecond(100ms);
  EXPECT_EQ(secondsOutcome(), "expirat");
  EXPECT_TRUE(second.Wait());
}

TEST_F(CaAlDoileaLansator, AloneWhenNoOtherLauncherRuns) {
  platform::Process second = startSecond(10s);
  EXPECT_EQ(secondsOutcome(), "singur");
  EXPECT_TRUE(second.Wait());
}

}  // namespace
}  // namespace norva::launcher
