/*
 * Sends what the launcher's logic wants shown either to the web page's model or to the native
 * window, choosing by `web` at every call. Web updates are lambdas handed to `web->schimba`, which
 * edit the model's fields together. Native updates pass through `nativ`, which edits the shared
 * `fStare` record under its mutex and then asks for a repaint. Calls with no native counterpart
 * return at once when `web` is null, and questions and errors fall back to a system message box.
 */
#include "launcher/ui_module/prezentare.h"

#include <fmt/format.h>

#include "launcher/fereastra/fereastra.h"
#include "launcher/ui_module/web_ui.h"
#include "platform/message_box.h"

namespace norva::launcher {

webUI* web = nullptr;
functieIntrebare intreabaCu = intreabaCuFereastra;
std::function<void(std::string_view, std::string_view)> vedeSpusele;

// Multiplies before dividing, in 64 bits, so 1 of 3 gives 33 rather than 0. Nothing clamps the
// result: `a` above `b` gives more than 100.
int procent(std::int64_t a, std::int64_t b) {
  return b > 0 ? static_cast<int>(a * 100 / b) : 100;
}

void uiStare(std::string_view st) {
  if (!web) return;
  web->schimba([&](modelUI& m) {
    // The comparison must precede the assignment below. A message belongs to the state it was
    // shown in, so repeating the same state keeps it and only a real change drops it.
    if (m.st != st) m.msg.clear(), m.detail.clear();
    m.st = st;
  });
  // Runs on every call with this state, not only on a change, so a second "running" minimises
  // again.
  if (st == kStareRunning) web->minimizeaza();
}

void uiMesaj(std::string_view titlu, std::string_view detaliu) {
  if (web) return web->mesaj(titlu, detaliu);
  fereastraSpune(titlu, detaliu);
}

void uiServer(std::string_view gazda, std::string_view serverPublicImplicit) {
  if (!web) return fereastraVPN(1);
  web->schimba([&](modelUI& m) {
    m.server = gazda;
    // The whole text is compared, so the public address with a port appended already counts as
    // "LOCAL".
    m.mode = gazda == serverPublicImplicit ? "LIVE" : "LOCAL";
  });
}

void uiStatusServer(const starea* s) {
  // Native codes: 0 for a failed poll, 2 for online, 3 for offline. Code 1 comes from `uiServer`,
  // when a server has been named but no status is known.
  if (!web) return fereastraVPN(!s ? 0 : s->online ? 2 : 3);
  web->schimba([&](modelUI& m) {
    if (!s) {
      // Only the online flag is forgotten; notice, download count and news keep the values of the
      // last successful poll.
      m.online.reset();
      return;
    }
    m.online = s->online;
    m.notice = s->notice;
    m.downloading = s->downloading;
    // Replaces the whole list with at most the first four items: six become four, two stay two.
    // The `min` keeps the end iterator inside a shorter list.
    m.news.emplace(s->news.begin(), s->news.begin() + std::min<std::size_t>(s->news.size(), 4));
  });
}

namespace {

// Uses `web` without a check, so it may be called only through `uiProgres`, which has tested it.
void progresWeb(const depot::Progress& p) {
  web->schimba([&](modelUI& m) {
    if (p.Phase == depot::kVerifying) {
      m.st = kStareVerifying;
      m.verifyDone = p.FilesChecked;
      m.verifyTotal = p.FilesTotal;
      m.verifyBytes = p.BytesHashed;
    } else if (p.Phase == depot::kPlanning || p.Phase == depot::kDownloading) {
      // With nothing to patch the state stays as it was, while the counters below are still
      // copied. Writing `st` here also bypasses the clearing in `uiStare`, so a message survives
      // progress.
      if (p.FilesToPatch > 0) m.st = kStareDownloading;
      m.file = p.File;
      m.got = p.BytesGot;
      m.total = p.BytesToDownload;
      m.reused = p.BytesReused;
      m.speed = p.Speed;
      m.filesDone = p.FilesDone;
      m.filesTotal = p.FilesToPatch;
    }
  });
  // With zero bytes to download `procent` would return 100, and the title would announce a
  // finished download.
  if (p.Phase == depot::kDownloading && p.BytesToDownload > 0) {
    web->titlu(fmt::format("Norva - actualizez {}%", procent(p.BytesGot, p.BytesToDownload)));
  }
}

// Verification is measured in files, downloading in bytes. The planning phase changes nothing in
// the native window.
void progresNativ(const depot::Progress& p) {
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

}  // namespace

void uiProgres(const depot::Progress& p) {
  web ? progresWeb(p) : progresNativ(p);
}

void uiRelease(const depot::Latest& l) {
  if (!web) return;
  web->schimba([&](modelUI& m) {
    m.files = l.Files;
    m.bytes = l.Bytes;
    m.build = l.BuildID;
    m.version = l.Version;
  });
}

void uiGata(const depot::Result& res) {
  if (!web) return;
  web->schimba([&](modelUI& m) {
    // Set directly, not through `uiStare`, which is why the message and detail are cleared by hand
    // below.
    m.st = kStareDone;
    m.unchecked = false;
    m.patched = res.FilesPatched;
    m.downloaded = res.Downloaded;
    m.msg.clear();
    m.detail.clear();
  });
  // Takes away the percentage that `progresWeb` left in the title.
  web->titlu("Norva");
}

void uiFaraActualizare(std::string_view titlu, std::string_view detaliu) {
  if (!web) return;
  web->schimba([&](modelUI& m) {
    m.unchecked = true;
    m.msg = titlu;
    m.detail = detaliu;
  });
}

void uiPreincarcare(const depot::PreloadProgress* p) {
  if (!web) return;
  web->schimba([&](modelUI& m) {
    if (!p) {
      m.preload.reset();
      return;
    }
    m.preload = preincarcareUI{p->Version, p->Have, p->Total};
  });
}

int uiAsteaptaPlay() {
  if (!web) return kJoaca;
  // Leaves the message alone, so the one from `uiFaraActualizare` is still in the model while the
  // player decides.
  web->schimba([](modelUI& m) { m.st = kStareDone; });
  return web->asteaptaActiune();
}

bool intreabaCuFereastra(std::string_view text, std::string_view sub, std::string_view da,
                         std::string_view nu) {
  if (web) return web->dialog(text, sub, da, nu);
  std::string mesaj(text);
  if (!sub.empty()) fmt::format_to(std::back_inserter(mesaj), "\n\n{}", sub);
  // The message box has fixed button sets, so `da` only selects one of them and `nu` has no effect
  // here.
  const auto butoane = da == "OK" ? platform::Buttons::kOkCancel : platform::Buttons::kYesNo;
  return platform::MessageBox(mesaj, "Norva", butoane, platform::Icon::kWarning);
}

void arataEroare(std::string_view text) {
  if (web) {
    web->dialog(text, "", "OK", "");
    return;
  }
  platform::MessageBox(text, "Norva", platform::Buttons::kOk, platform::Icon::kError);
}

namespace {
// Stores into the native window's record and asks for a repaint; nothing with the web UI.
void nativ(const std::function<void(stareFereastra&)>& f) {
  if (web) return;
  {
    // Held only for this block, so the repaint request is made after the mutex is released. `f`
    // runs under the lock and must not call back into `nativ`.
    std::lock_guard lock(fStare.mu);
    f(fStare);
  }
  fereastraRedeseneaza();
}
}  // namespace

void fereastraSpune(std::string_view titlu, std::string_view detaliu) {
  // Called before `nativ` takes the lock, so the observer may itself read `fStare`.
  if (vedeSpusele) vedeSpusele(titlu, detaliu);
  nativ([&](stareFereastra& s) {
    s.titlu = titlu;
    s.detaliu = detaliu;
  });
}

void fereastraVPN(int stare) {
  nativ([&](stareFereastra& s) { s.vpn = stare; });
}

void fereastraProgres(int pct, std::string_view fisier, std::string_view viteza) {
  nativ([&](stareFereastra& s) {
    s.procent = pct;
    s.fisier = fisier;
    s.viteza = viteza;
  });
}

void fereastraGata() {
  nativ([](stareFereastra& s) { s.gata = true; });
}

void fereastraFaraGata() {
  nativ([](stareFereastra& s) { s.gata = false; });
}

void fereastraTitlu(std::string_view text) {
  if (web) return web->titlu(text);
  fereastraSeteazaTitlul(text);
}

void fereastraLaClientNou(std::function<void()> f) {
  if (web) return web->laClientNou(std::move(f));
  {
    // The callback shares the mutex of the window's record, though it is stored outside it.
    std::lock_guard lock(fStare.mu);
    fLaClientNou = std::move(f);
  }
  fereastraRedeseneaza();
}

void fereastraInchide() {
  if (web) return web->inchide();
  fereastraInchideDupaPauza();
}

}  // namespace norva::launcher
