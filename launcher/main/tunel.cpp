#include "launcher/main/tunel.h"

#include <thread>

#include "base/strings.h"
#include "depot/hash.h"
#include "launcher/main/settings.h"
#include "platform/named_object.h"

namespace norva::launcher {

namespace {
platform::NamedObject tunelul;
platform::NamedObject tunelGata;
}  // namespace

Expected<std::string> tunnelMarker(std::string_view base, const setariCompilare& s) {
  const std::string& identitate = s.gameTLSName;
  if (identitate.empty()) return std::string(base);
  depot::Sha256 sha;
  sha.Update(identitate);
  return fmt::format("{}.TLS.{}", base, HexEncode(NORVA_TRY(sha.Digest()).substr(0, 12)));
}

namespace {
// A launcher that cannot hash its identity still stays apart from plain launchers and from
// those of any identity; it would meet only launchers as broken as itself.
std::string numeleFolosit(std::string_view base) {
  return tunnelMarker(base, citesteSetarile()).value_or(std::string(base) + ".TLS.");
}
}  // namespace

const std::string numeTunel = numeleFolosit(kBazaTunel);
const std::string numeTunelGata = numeleFolosit(kBazaTunelGata);

bool iauTunelul(const numeleTunelului& n) {
  if (tunelul.Held()) return true;
  auto creat = platform::NamedObject::Create(n.tunel);
  if (!creat) return true;
  if (creat->Existed()) return false;  // the handle just made closes here
  tunelul = std::move(*creat);
  return true;
}

bool tunelulEAltuia(const numeleTunelului& n) {
  return !iauTunelul(n);
}

void inchideTunelul() {
  tunelul.Close();
}

void anuntaTunelGata(const numeleTunelului& n) {
  if (tunelGata.Held()) return;
  if (auto creat = platform::NamedObject::Create(n.gata)) tunelGata = std::move(*creat);
}

bool tunelulEGata(const numeleTunelului& n) {
  return platform::NamedObject::Open(n.gata).has_value();
}

void retrageTunelGata() {
  tunelGata.Close();
}

bool asteaptaTunelul(const std::function<bool()>& lansatorViu, const std::function<bool()>& gata,
                     Clock::duration limita, Clock::duration pauza) {
  const auto termen = Clock::now() + limita;
  for (;;) {
    if (!lansatorViu()) return false;
    if (gata()) return true;
    if (Clock::now() > termen) return false;
    std::this_thread::sleep_for(pauza);
  }
}

}  // namespace norva::launcher
