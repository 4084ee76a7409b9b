// Coordination between two launchers of one user through two named objects: the tunnel,
// held by the launcher that owns the forwarding ports for its whole life, and the ready
// marker, held by that launcher while its game runs. A second launcher that finds the
// tunnel taken waits for the marker, then opens one more client through the first
// launcher's ports. Called from the run sequence's worker task only.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "launcher/main/settings.h"

namespace norva::launcher {

inline constexpr std::string_view kBazaTunel = "Local\\NorvaLansatorTunel";
inline constexpr std::string_view kBazaTunelGata = "Local\\NorvaLansatorTunelGata";

// The object name for a base name: the base itself without a game TLS identity
// (s.gameTLSName), otherwise base + ".TLS." + the first 12 bytes of the identity's SHA-256 in
// lowercase hex, so that launchers of different transports never see each other's objects.
// Fails only when the identity cannot be hashed.
Expected<std::string> tunnelMarker(std::string_view base, const setariCompilare& s);

// The launcher's names, computed once from the two base names and the build's settings when
// the program starts, before the entry, and never changed: every launcher of the user
// derives the same ones.
extern const std::string numeTunel;
extern const std::string numeTunelGata;

// The names the operations below use: the launcher's own by default. A test gives names of
// its own, so that it never meets a launcher or another test on the machine.
struct numeleTunelului {
  std::string tunel = numeTunel;
  std::string gata = numeTunelGata;
};

// The run sequence's wait for another launcher (asteaptaTunelul).
struct optiuniTunel {
  numeleTunelului nume{};
  std::chrono::milliseconds limita{std::chrono::minutes(5)};  // give up after this long
  std::chrono::milliseconds pauza{std::chrono::seconds(1)};   // between two checks
};

// True when this launcher holds the tunnel after the call: it takes the tunnel when free.
// A tunnel that cannot be made at all counts as taken by this launcher, which then runs as
// if it were alone.
bool iauTunelul(const numeleTunelului& n);
// True when another launcher holds the tunnel: iauTunelul negated, so it takes a free one.
bool tunelulEAltuia(const numeleTunelului& n);
// Lets go of the tunnel, for a restart into a new launcher that must be able to take it.
void inchideTunelul();

// Makes the ready marker exist and holds it (errors are ignored).
void anuntaTunelGata(const numeleTunelului& n);
// True when a ready marker exists, this launcher's or another's; false when it cannot be
// read.
bool tunelulEGata(const numeleTunelului& n);
// Lets go of this launcher's ready marker, if it holds one.
void retrageTunelGata();

// Checks every `pauza`: false as soon as `lansatorViu()` is false, true as soon as `gata()`
// is, false once `limita` has passed.
bool asteaptaTunelul(const std::function<bool()>& lansatorViu, const std::function<bool()>& gata,
                     Clock::duration limita, Clock::duration pauza);

}  // namespace norva::launcher
