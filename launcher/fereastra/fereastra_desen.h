// The native window's picture: a header with the name and the server-status pill, the
// main card with title, detail and progress, and a bottom area with a hint or, once the
// game is starting, a status card with the "Open another client" button.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "platform/canvas.h"

namespace norva::launcher {

// The window's fonts, made by fCreeazaFonturile; they live until the process ends.
// Process-wide, like the one window that paints with them.
extern const platform::Font* fFontMare;
extern const platform::Font* fFontMic;
extern const platform::Font* fFontMono;
// The medium font, made at its first use.
const platform::Font* fFontMediu();
// Makes the three fonts above; later calls do nothing. On the window's thread.
void fCreeazaFonturile();

const platform::Font* fFont(int inaltime, int gros, std::string_view nume);

struct zona {
  int x, y, l, i;  // left, top, width, height
};
// The button's place for a client width `lat`.
zona fZonaButon(int lat);
bool inButon(int px, int py, int lat);

// The server-status pill for a status code of fereastraVPN.
struct pastila {
  platform::Rgb punct;  // the dot's colour
  std::string_view text;
};
pastila fPastila(int vpn);

// Splits a detail into two lines: at its first line feed, else, past `maxim` characters,
// at the last space up to `maxim` (or hard at `maxim`). Both lines trimmed.
std::pair<std::string, std::string> rupeInDoua(std::string_view text, int maxim);

// Paints the whole client area of `latime` × `inaltime` pixels (460 × 260 when either is
// below 1) from a copy of fStare, the armed action and the pointer's hover.
void fDeseneaza(platform::Canvas& c, int latime, int inaltime);

}  // namespace norva::launcher
