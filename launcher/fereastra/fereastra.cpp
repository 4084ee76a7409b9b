#include "launcher/fereastra/fereastra.h"

#include <thread>

#include "base/sync.h"
#include "launcher/fereastra/fereastra_desen.h"

namespace norva::launcher {

using namespace std::chrono_literals;

stareFereastra fStare;
std::function<void()> fLaClientNou;
std::atomic<std::shared_ptr<platform::NativeWindow>> fHwnd;
stareMouse fMouse;

namespace {
// The running window's copy: written before fHwnd is set, read only while it is.
optiuniFereastraNativa optiuni;
}  // namespace

std::function<void()> fClientNou() {
  std::lock_guard lock(fStare.mu);
  return fLaClientNou;
}

bool apasareNoua(Clock::time_point acum, Clock::time_point ultima,
                 const optiuniFereastraNativa& o) {
  return acum - ultima > o.pauzaApasare;
}

efectMouse fMouseMiscat(stareMouse& m, bool armat, int x, int y, int lat) {
  efectMouse efect;
  const bool sub = armat && inButon(x, y, lat);
  if (sub != m.fButonSub) {
    m.fButonSub = sub;
    efect.redeseneaza = true;
  }
  if (!m.fUrmarescIesirea) {
    m.fUrmarescIesirea = true;
    efect.urmaresteIesirea = true;
  }
  return efect;
}

efectMouse fMouseEliberat(stareMouse& m, bool armat, int x, int y, int lat, Clock::time_point acum,
                          const optiuniFereastraNativa& o) {
  if (!armat || !inButon(x, y, lat) || !apasareNoua(acum, m.fUltimaApasare, o)) return {};
  m.fUltimaApasare = acum;
  return {.pornesteActiunea = true};
}

efectMouse fMouseIesit(stareMouse& m) {
  m.fUrmarescIesirea = false;
  if (!m.fButonSub) return {};
  m.fButonSub = false;
  return {.redeseneaza = true};
}

namespace {

// Carries out an effect on the window's thread.
void aplica(const efectMouse& efect, std::function<void()> actiune = {}) {
  // On its own task, not joined: starting a game client must not freeze the window, and
  // nothing waits for it but the player.
  if (efect.pornesteActiunea) Spawn(std::move(actiune));
  const auto w = fHwnd.load();
  if (!w) return;
  if (efect.redeseneaza) {
    w->SetHandCursor(fMouse.fButonSub);
    w->Invalidate();
  }
  if (efect.urmaresteIesirea) w->TrackLeave();
}

platform::NativeWindow::Events evenimente() {
  return {
      .paint = fDeseneaza,
      .mouseMove =
          [](int x, int y) {
            aplica(fMouseMiscat(fMouse, static_cast<bool>(fClientNou()), x, y, fLatimeClient()));
          },
      .leftButtonUp =
          [](int x, int y) {
            auto actiune = fClientNou();
            aplica(fMouseEliberat(fMouse, static_cast<bool>(actiune), x, y, fLatimeClient(),
                                  Clock::now(), optiuni),
                   actiune);
          },
      .mouseLeave = [] { aplica(fMouseIesit(fMouse)); },
      .timer = fereastraRedeseneaza,
  };
}

}  // namespace

void fereastraPorneste(const optiuniFereastraNativa& o) {
  optiuni = o;
  auto w = platform::CreateNativeWindow({.title = "Norva",
                                         .className = "NorvaLansator",
                                         .width = 460,
                                         .height = 260,
                                         .timerPeriod = optiuni.perioadaRedesenare},
                                        evenimente());
  // Without a window the entry points only record values; questions use message boxes.
  if (!w) return;
  fHwnd = *w;
  fCreeazaFonturile();
  (*w)->Run();
  fHwnd.store(nullptr);
}

bool fereastraExista() {
  return fHwnd.load() != nullptr;
}

void fereastraRedeseneaza() {
  if (const auto w = fHwnd.load()) w->Invalidate();
}

void fereastraSeteazaTitlul(std::string_view text) {
  if (const auto w = fHwnd.load()) w->SetTitle(text);
}

void fereastraInchideDupaPauza() {
  if (!fereastraExista()) return;
  std::this_thread::sleep_for(optiuni.pauzaInchidere);
  // Only the window's own thread may destroy it.
  if (const auto w = fHwnd.load()) w->Close();
}

int fLatimeClient() {
  const auto w = fHwnd.load();
  const int lat = w ? w->ClientWidth() : 0;
  return lat > 0 ? lat : 460;
}

}  // namespace norva::launcher
