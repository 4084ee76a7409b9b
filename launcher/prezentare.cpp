#include "launcher/prezentare.h"

#include <fmt/format.h>

#include "launcher/fereastra.h"
#include "platform/message_box.h"

namespace norva::launcher {

webUI* web = nullptr;
Intrebare intreabaCu = intreabaCuFereastra;
std::function<void(std::string_view, std::string_view)> vedeSpusele;

int procent(std::int64_t a, std::int64_t b) {
  return b > 0 ? static_cast<int>(a * 100 / b) : 100;
}

void uiStare(std::string_view) {}

void uiMesaj(std::string_view titlu, std::string_view detaliu) {
  fereastraSpune(titlu, detaliu);
}

void uiServer(std::string_view) { fereastraVPN(1); }

void uiStatusServer(const starea* s) { fereastraVPN(!s ? 0 : s->online ? 2 : 3); }

void uiProgres(const depot::Progress& p) {
  if (p.Phase == depot::kVerifying) {
    fereastraSpune("Verific fisierele", fmt::format("{} din {}", p.FilesChecked, p.FilesTotal));
    fereastraProgres(procent(p.FilesChecked, p.FilesTotal),
                     fmt::format("{}/{} fisiere", p.FilesChecked, p.FilesTotal), "");
  } else if (p.Phase == depot::kDownloading) {
    const int pct = procent(p.BytesGot, p.BytesToDownload);
    fereastraSpune("Aduc actualizarea", p.File);
    fereastraProgres(pct, fmt::format("{}/{} fisiere", p.FilesDone, p.FilesToPatch),
                     fmt::format("{:.1f} MB/s", p.Speed / 1048576));
    fereastraTitlu(fmt::format("Norva - actualizez {}%", pct));
  }
}

void uiRelease(const depot::Latest&) {}
void uiGata(const depot::Result&) {}
int uiAsteaptaPlay() { return kJoaca; }

bool intreabaCuFereastra(std::string_view text, std::string_view sub, std::string_view da,
                         std::string_view) {
  std::string mesaj(text);
  if (!sub.empty()) fmt::format_to(std::back_inserter(mesaj), "\n\n{}", sub);
  const auto butoane = da == "OK" ? platform::Buttons::kOkCancel : platform::Buttons::kYesNo;
  return platform::MessageBox(mesaj, "Norva", butoane, platform::Icon::kWarning);
}

void arataEroare(std::string_view text) {
  platform::MessageBox(text, "Norva", platform::Buttons::kOk, platform::Icon::kError);
}

void fereastraSpune(std::string_view titlu, std::string_view detaliu) {
  if (vedeSpusele) vedeSpusele(titlu, detaliu);
  if (web) return;
  {
    std::lock_guard lock(fStare.mu);
    fStare.titlu = titlu;
    fStare.detaliu = detaliu;
  }
  fereastraRedeseneaza();
}

void fereastraVPN(int stare) {
  if (web) return;
  {
    std::lock_guard lock(fStare.mu);
    fStare.vpn = stare;
  }
  fereastraRedeseneaza();
}

void fereastraProgres(int pct, std::string_view fisier, std::string_view viteza) {
  if (web) return;
  {
    std::lock_guard lock(fStare.mu);
    fStare.procent = pct;
    fStare.fisier = fisier;
    fStare.viteza = viteza;
  }
  fereastraRedeseneaza();
}

void fereastraGata() {
  if (web) return;
  {
    std::lock_guard lock(fStare.mu);
    fStare.gata = true;
  }
  fereastraRedeseneaza();
}

void fereastraTitlu(std::string_view text) { fereastraSeteazaTitlul(text); }

void fereastraLaClientNou(std::function<void()> f) {
  {
    std::lock_guard lock(fStare.mu);
    fLaClientNou = std::move(f);
  }
  fereastraRedeseneaza();
}

void fereastraInchide() { fereastraInchideDupaPauza(); }

}  // namespace norva::launcher
