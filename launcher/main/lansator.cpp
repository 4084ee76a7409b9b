#include "launcher/main/lansator.h"

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "base/sync.h"
#include "base/time.h"
#include "launcher/actualizare_depot/actualizare_depot.h"
#include "launcher/actualizare_depot/raportor.h"
#include "launcher/actualizare_depot/status_feed.h"
#include "launcher/crash_report.h"
#include "launcher/fereastra/fereastra.h"
#include "launcher/main/erori.h"
#include "launcher/main/forwarding.h"
#include "launcher/main/game_launch.h"
#include "launcher/main/self_replace.h"
#include "launcher/main/settings.h"
#include "launcher/main/terminare.h"
#include "launcher/main/tunel.h"
#include "launcher/ui_module/prezentare.h"
#include "launcher/ui_module/web_host.h"
#include "launcher/webview2_runtime.h"
#include "launcher/zurin.h"
#include "platform/native_window.h"
#include "platform/system.h"

namespace norva::launcher {

using namespace std::chrono_literals;

namespace {

void scrieFisierulDeEroare(const Path& folder, const Error& err) {
  AtomicWrite optiuni;
  optiuni.filePermissions = 0600;
  // The run's only record: when even it cannot be written, nothing is left to tell it to.
  (void)WriteFileAtomically(folder / "launcher-error.txt",
                            Rfc3339Local(WallClock::now()) + " " + err.Message(), optiuni);
}

}  // namespace

void arataEsecul(const Error& err, const optiuniLansator& o) {
  if (web) {
    arataEroare("Something went wrong: " + scurtEroare(err));
    return;
  }
  fereastraSpune("Nu a mers", scurtEroare(err));
  fereastraProgres(-1, "", "");
  // The panel that says the game is starting would contradict the headline.
  fereastraFaraGata();
  if (fereastraExista()) {
    std::this_thread::sleep_for(o.pauzaEroare);
    return;
  }
  // Without a window the player reads the same words where the launcher was started from,
  // and there is no reason to keep them waiting.
  std::fprintf(stderr, "Nu a mers: %s\n", scurtEroare(err).c_str());
}

namespace {

// Records, reports and shows a failed run.
void dupaEsec(const Error& err, const optiuniLansator& o) {
  std::optional<std::jthread> raport;
  if (auto folder = folderulMeu()) {
    scrieFisierulDeEroare(*folder, err);
    raport.emplace(
        [folder = *folder, err, &o] { trimiteRaportCadere(folder, err, o.raportCadere); });
  }
  arataEsecul(err, o);
}

void lucreaza(Channel<Error>& gata, const optiuniLansator& o) {
  Error err = ruleaza(o);
  if (err) dupaEsec(err, o);
  gata.TrySend(err);
  fereastraInchide();
  terminaProcesul();
}

// A second launcher: waits for the first one's game and opens one more client through its
// ports, or takes over when the first one went away.
std::optional<Error> caAlDoileaLansator(const Path& folder, const optiuniLansator& o) {
  uiStare(kStareLaunching);
  fereastraSpune("Mai deschid un client", "folosesc porturile celuilalt lansator");
  uiFaraActualizare("Waiting for the other launcher",
                    "it updates the game; one more client opens through its ports");
  if (asteaptaTunelul(tunelulEAltuia, tunelulEGata, o.tunel.limita, o.tunel.pauza)) {
    return pornesteInPlus(folder, o.setari);
  }
  if (tunelulEAltuia()) {
    return Error::New("celalalt lansator nu a terminat actualizarea in 5 minute");
  }
  return std::nullopt;
}

// Plays until the player closes, repairing on request.
Error buclaDeJoc(const Path& folder, const std::string& baza, const optiuniLansator& o) {
  bool repara = false;
  for (;;) {
    if (!zurinLocalTestActiv(o.setari.zurinLocalTest)) {
      const bool merge = NORVA_TRY(actualizeaza(folder, baza, repara, o.actualizare));
      if (!merge) return {};
    }
    switch (uiAsteaptaPlay()) {
      case kRepara:
        repara = true;
        continue;
      case kInchide:
        return {};
      default:
        asiguraWebView2(folder, legaturiWebView2Sistem(o.webview2));
        return joaca(folder, o.setari, o.joc);
    }
  }
}

}  // namespace

Error ruleaza(const optiuniLansator& o) {
  const setariCompilare& s = o.setari;
  const Path folder = NORVA_TRY(folderulMeu());
  NORVA_CHECK(schimbaVersiuneaNoua(folder, {numeleMeu(), std::string(kNumeClient)}, s.gameTLSName));
  if (!iauTunelul()) {
    if (auto gata = caAlDoileaLansator(folder, o)) return *gata;
  }
  if (!asteaptaSaInchida(folder, s, o.joc)) return {};

  std::string gazda = citesteServerPublic(folder);
  if (gazda.empty()) gazda = s.serverPublicImplicit;
  uiServer(gazda, s.serverPublicImplicit);
  fereastraTitlu("Norva");

  const suna dial = gameDialer(s);
  for (int port : s.porturi) NORVA_CHECK(deschidePort(dial, gazda, port, s, o.retea));

  const std::string baza = adresaPatch(folder, gazda);
  Spawn([baza, &o] {
    citesteStarea(baza, o.stare);
  });  // not joined: polls for the life of the process
  return buclaDeJoc(folder, baza, o);
}

int intrare() {
  // With the default limit a few hundred forwarded connections would exhaust the process;
  // failing to raise it leaves only that.
  (void)platform::RaiseDescriptorLimit();
  // Read by every task until the process ends: nothing returns from here.
  const optiuniLansator o = optiuniCuSetarile(citesteSetarile());
  Channel<Error> gata(1);
  // Not joined: its end comes through `gata`, or the web window's end ends the process first.
  auto porneste = [&gata, &o] { Spawn([&gata, &o] { lucreaza(gata, o); }); };
  if (webPorneste(porneste, o.web)) terminaProcesul();
  porneste();
  fereastraPorneste(o.fereastra);
  // Questions asked after the window closed still need the main thread (Linux).
  platform::ServeGuiUntilExit();
  gata.Receive();
  terminaProcesul();
}

}  // namespace norva::launcher
