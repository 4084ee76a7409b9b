#include "launcher/fereastra/fereastra_desen.h"

#include <functional>
#include <mutex>
#include <vector>

#include "base/strings.h"
#include "launcher/fereastra/stare.h"

namespace norva::launcher {

namespace {

using platform::Canvas;
using platform::Font;
using platform::Rgb;

constexpr Rgb kFundal = 0x070B14;
constexpr Rgb kLuminos = 0xE8EEFC;
constexpr Rgb kStins = 0x5F7099;
constexpr Rgb kMoale = 0x94A6C9;
constexpr Rgb kPanou = 0x10161D;
constexpr Rgb kPista = 0x1E2A3A;
constexpr Rgb kAccent = 0x5AA8FF;
constexpr Rgb kVerde = 0x34D399;
constexpr Rgb kRosu = 0xF87171;

constexpr int kLatimeImplicita = 460, kInaltimeImplicita = 260;
constexpr int kMaximDetaliu = 46;
constexpr int kMaximFisier = 34;

void fScrie(Canvas& c, int x, int y, std::string_view text, Rgb culoare, const Font* font) {
  c.WriteText(x, y, text, culoare, *font);
}

int latimeaTextului(Canvas& c, std::string_view text, const Font* font) {
  return c.TextWidth(text, *font);
}

void fDreptunghi(Canvas& c, int x, int y, int l, int i, Rgb culoare, int raza) {
  c.RoundedRect(x, y, l, i, raza, culoare);
}

void fCerc(Canvas& c, int x, int y, int d, Rgb culoare) {
  c.Circle(x, y, d, culoare);
}

// The byte offset of every code point of `text`, and the text's length at the end.
std::vector<std::size_t> inceputuri(std::string_view text) {
  std::vector<std::size_t> pozitii;
  for (std::size_t i = 0; i < text.size(); i += DecodeRune(text.substr(i)).width) {
    pozitii.push_back(i);
  }
  pozitii.push_back(text.size());
  return pozitii;
}

// A file text past 34 characters keeps its end, where the file name is.
std::string scurtat(std::string_view fisier) {
  const auto pozitii = inceputuri(fisier);
  const std::size_t n = pozitii.size() - 1;
  if (n <= kMaximFisier) return std::string(fisier);
  return "..." + std::string(fisier.substr(pozitii[n - (kMaximFisier - 3)]));
}

struct copie {
  std::string titlu, detaliu, fisier, viteza;
  int vpn, procent;
  bool gata, armat;
};

copie copiaza() {
  std::lock_guard lock(fStare.mu);
  return {fStare.titlu, fStare.detaliu, fStare.fisier, fStare.viteza,
          fStare.vpn,   fStare.procent, fStare.gata,   static_cast<bool>(fLaClientNou)};
}

void antet(Canvas& c, int W, int vpn) {
  fScrie(c, 26, 20, "NORVA", kLuminos, fFontMare);
  fScrie(c, latimeaTextului(c, "NORVA", fFontMare) + 36, 30, "lansator", kStins, fFontMic);
  const pastila p = fPastila(vpn);
  fDreptunghi(c, W - 210, 20, 184, 30, kPanou, 15);
  fCerc(c, W - 196, 30, 10, p.punct);
  fScrie(c, W - 178, 27, p.text, kMoale, fFontMic);
}

void card(Canvas& c, int W, const copie& s) {
  fDreptunghi(c, 26, 70, W - 52, 108, kPanou, 14);
  fScrie(c, 42, 86, s.titlu, kLuminos, fFontMediu());
  if (!s.detaliu.empty()) {
    const auto [primul, alDoilea] = rupeInDoua(s.detaliu, kMaximDetaliu);
    fScrie(c, 42, 114, primul, kMoale, fFontMic);
    if (!alDoilea.empty()) fScrie(c, 42, 134, alDoilea, kMoale, fFontMic);
  }
  if (s.procent < 0) return;
  fDreptunghi(c, 42, 148, W - 84, 10, kPista, 5);
  const int umplut = static_cast<int>((W - 84) * s.procent / 100.0);
  if (umplut > 0) fDreptunghi(c, 42, 148, umplut, 10, kAccent, 5);
  fScrie(c, 42, 164, scurtat(s.fisier), kStins, fFontMono);
  if (!s.viteza.empty()) fScrie(c, W - 110, 164, s.viteza, kStins, fFontMono);
}

void subsol(Canvas& c, int W, const copie& s) {
  if (!s.gata) {
    fScrie(c, 28, 204, "Lasa fereastra deschisa cat joci.", kStins, fFontMic);
    return;
  }
  fDreptunghi(c, 26, 192, W - 52, 42, kPanou, 14);
  fCerc(c, 44, 207, 12, kVerde);
  fScrie(c, 66, 203, "jocul porneste", kLuminos, fFontMic);
  if (!s.armat) return;
  const zona z = fZonaButon(W);
  const bool sub = fMouse.fButonSub;
  fDreptunghi(c, z.x, z.y, z.l, z.i, sub ? kAccent : kPista, 10);
  constexpr std::string_view kEticheta = "Open another client";
  const int x = z.x + (z.l - latimeaTextului(c, kEticheta, fFontMic)) / 2;
  fScrie(c, x, 204, kEticheta, sub ? kFundal : kLuminos, fFontMic);
}

}  // namespace

const platform::Font* fFontMare = nullptr;
const platform::Font* fFontMic = nullptr;
const platform::Font* fFontMono = nullptr;

const platform::Font* fFont(int inaltime, int gros, std::string_view nume) {
  return platform::NewFont(inaltime, gros, nume);
}

void fCreeazaFonturile() {
  static std::once_flag facute;
  std::call_once(facute, [] {
    fFontMare = fFont(-26, 700, "Segoe UI");
    fFontMic = fFont(-15, 400, "Segoe UI");
    fFontMono = fFont(-13, 400, "Consolas");
  });
}

const platform::Font* fFontMediu() {
  static const platform::Font* const fontMediuCache = fFont(-19, 500, "Segoe UI");
  return fontMediuCache;
}

zona fZonaButon(int lat) {
  return {lat - 210, 198, 176, 30};
}

bool inButon(int px, int py, int lat) {
  const zona z = fZonaButon(lat);
  return px >= z.x && px < z.x + z.l && py >= z.y && py < z.y + z.i;
}

pastila fPastila(int vpn) {
  switch (vpn) {
    case 1:
      return {kAccent, "Caut serverul"};
    case 2:
      return {kVerde, "Server pornit"};
    case 3:
      return {kRosu, "Server oprit"};
    default:
      return {kStins, "Server ..."};
  }
}

std::pair<std::string, std::string> rupeInDoua(std::string_view text, int maxim) {
  if (const auto lf = text.find('\n'); lf != std::string_view::npos) {
    return {std::string(TrimSpace(text.substr(0, lf))),
            std::string(TrimSpace(text.substr(lf + 1)))};
  }
  const auto pozitii = inceputuri(text);
  const int n = static_cast<int>(pozitii.size()) - 1;
  if (n <= maxim) return {std::string(text), ""};
  int taietura = maxim;
  for (int i = maxim; i >= 13; --i) {
    if (text[pozitii[i]] == ' ') {
      taietura = i;
      break;
    }
  }
  const std::size_t la = pozitii[taietura];
  return {std::string(TrimSpace(text.substr(0, la))), std::string(TrimSpace(text.substr(la)))};
}

void fDeseneaza(platform::Canvas& c, int latime, int inaltime) {
  const copie s = copiaza();
  if (latime < 1 || inaltime < 1) latime = kLatimeImplicita, inaltime = kInaltimeImplicita;
  c.FillRect(0, 0, latime, inaltime, kFundal);
  antet(c, latime, s.vpn);
  card(c, latime, s);
  subsol(c, latime, s);
}

}  // namespace norva::launcher
