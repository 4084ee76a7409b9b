#include "launcher/main/game_launch.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <thread>

#include "base/strings.h"
#include "base/sync.h"
#include "launcher/game_transport.h"
#include "launcher/main/erori.h"
#include "launcher/main/settings.h"
#include "launcher/main/tunel.h"
#include "launcher/ui_module/prezentare.h"
#include "platform/process.h"

namespace norva::launcher {

namespace {

Expected<Path> caleaClientului(const Path& langa) {
  Path cale = langa / PathFromUtf8(kNumeClient);
  if (!Stat(cale)) return std::unexpected(Errorf("nu gasesc {} langa lansator", kNumeClient));
  return cale;
}

// The launcher's own environment for a plain build; a TLS build adds the tunnel's mark.
std::optional<std::vector<std::string>> mediulClientului(const setariCompilare& s) {
  if (s.gameTLSName.empty()) return std::nullopt;
  auto mediu = platform::Environment();
  mediu.push_back("NORVA_TLS_TUNNEL_V1=1");
  return mediu;
}

Error asteaptaSfarsitul(platform::Process& proces) {
  const platform::ExitStatus stare = NORVA_TRY(proces.Wait());
  if (stare.signal != 0) return Errorf("clientul a fost oprit de semnalul {}", stare.signal);
  if (stare.code != 0) return Errorf("clientul s-a inchis cu codul {}", stare.code);
  return {};
}

// The window's "one more client" action, on a task of its own.
void clientNou(const Path& langa, const setariCompilare& s) {
  fereastraSpune("Mai deschid un client", "");
  auto cale = caleaClientului(langa);
  Error err = cale ? porneste(*cale, langa, false, s) : cale.error();
  if (err) {
    fereastraSpune("Nu am putut deschide clientul", scurtEroare(err));
    return;
  }
  fereastraSpune("Pornesc jocul", "inca un client pornit");
}

// Whether a client process may hold this game folder's files: one of this user's, one
// started from `langa`, or one of which either cannot be read. Another user's client in
// another folder belongs to another installation; one that ended meanwhile is not open.
bool alNostru(std::uint32_t pid, const Path& langa) {
  auto proces = platform::Process::Open(pid);
  if (!proces) return !Is(proces.error(), platform::ErrProcessGone);
  auto alUtilizatorului = proces->OfThisUser();
  if (!alUtilizatorului) return !Is(alUtilizatorului.error(), platform::ErrProcessGone);
  if (*alUtilizatorului) return true;
  auto imagine = proces->ImagePath();
  if (!imagine) return !Is(imagine.error(), platform::ErrProcessGone);
  // The system names the image by its real path: the folder counts under either name.
  const std::string folder = PathToUtf8(CleanPath(imagine->parent_path()));
  std::error_code ec;
  const Path real = std::filesystem::weakly_canonical(langa, ec);
  return EqualFold(folder, PathToUtf8(CleanPath(langa))) ||
         (!ec && EqualFold(folder, PathToUtf8(CleanPath(real))));
}

}  // namespace

Error joaca(const Path& langa, const setariCompilare& s, const optiuniJoc& o) {
  uiStare(kStareLaunching);
  fereastraSpune("Pornesc jocul", "");
  fereastraProgres(-1, "", "");
  fereastraGata();
  fereastraTitlu("Norva");
  anuntaTunelGata();
  // Not joined: the run goes on without waiting for one more client.
  fereastraLaClientNou([langa, s] { Spawn([langa, s] { clientNou(langa, s); }); });
  // "running" only for a client that started, and only while the launch goes on: a failed
  // launch keeps its error on screen.
  const Clock::time_point laRulare = Clock::now() + o.panaLaRulare;
  std::optional<Timer> rulare;
  Error rezultat = pornesteJocul(langa, s, o, [&] {
    rulare.emplace(std::max(laRulare - Clock::now(), Clock::duration::zero()),
                   [] { uiStare(kStareRunning); });
  });
  rulare.reset();
  fereastraLaClientNou(nullptr);
  retrageTunelGata();
  return rezultat;
}

Error pornesteJocul(const Path& langa, const setariCompilare& s, const optiuniJoc& o,
                    const std::function<void()>& laPornire) {
  const Path cale = NORVA_TRY(caleaClientului(langa));
  Error rezultat = porneste(cale, langa, true, s, laPornire);
  asteaptaCatTimp([&] { return keldoDeschis(langa, s); }, o.verificaClienti);
  return rezultat;
}

Error pornesteInPlus(const Path& langa, const setariCompilare& s) {
  const Path cale = NORVA_TRY(caleaClientului(langa));
  NORVA_CHECK(porneste(cale, langa, false, s));
  fereastraSpune("Pornesc jocul", "");
  fereastraGata();
  fereastraTitlu("Norva");
  return {};
}

Error porneste(const Path& cale, const Path& langa, bool asteapta, const setariCompilare& s,
               const std::function<void()>& laPornire) {
  NORVA_CHECK(checkGameTransport(cale, s.gameTLSName));
  if (Error err = scrieRetea(langa, s.modPublic)) {
    return Wrapf(err, "nu pot seta reteaua pentru joc");
  }
  // The release carries no file modes: a client it wrote must still be runnable. Should the
  // mark fail, the start below says why the client cannot run.
  (void)MarkExecutable(cale);
  auto proces = platform::Process::Start({cale, {}, langa, mediulClientului(s)});
  if (proces) {
    if (laPornire) laPornire();
    return asteapta ? asteaptaSfarsitul(*proces) : Error();
  }
  // Only a plain build retries elevated: an elevated client would not get the tunnel's mark.
  const bool cereDrepturi =
      ToLower(proces.error().Message()).find("elevation") != std::string::npos;
  if (!s.gameTLSName.empty() || !cereDrepturi) {
    return Wrapf(proces.error(), "nu pot porni jocul");
  }
  // The elevated start tells nothing before it returns: with `asteapta`, once the client ended.
  if (Error err = platform::StartElevated(cale, langa, asteapta)) {
    return Wrapf(err, "nu pot porni jocul");
  }
  if (laPornire) laPornire();
  return {};
}

bool keldoDeschis(const Path& langa, const setariCompilare& s) {
  const auto procese = platform::ListProcesses();
  if (!procese) return false;
  for (const auto& proces : *procese) {
    for (const auto& nume : s.clienti) {
      if (EqualFold(proces.name, nume) && alNostru(proces.pid, langa)) return true;
    }
  }
  return false;
}

bool asteaptaSaInchida(const Path& langa, const setariCompilare& s, const optiuniJoc& o) {
  while (keldoDeschis(langa, s)) {
    if (!intreabaCu("The Keldo client is already open.",
                    "Close it and press OK so the new files can be written.", "OK", "Cancel")) {
      return false;
    }
    std::this_thread::sleep_for(o.intrebareDinNou);
  }
  return true;
}

void asteaptaCatTimp(const std::function<bool()>& conditie, Clock::duration pauza) {
  while (conditie()) std::this_thread::sleep_for(pauza);
}

}  // namespace norva::launcher
