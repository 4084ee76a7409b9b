// The web window: the embedded page in a web view, fed by the web UI host.
#pragma once

#include <chrono>
#include <functional>

#include "launcher/ui_module/web_ui.h"
#include "platform/web_shell.h"

namespace norva::launcher {

struct optiuniWeb {
  optiuniWebUI ui{};  // the host's model pushes and presses
  // How long norvaClose gives the window to close before the process ends.
  std::chrono::milliseconds pauzaIesire{std::chrono::milliseconds(300)};
};

// Opens the web window and, once the page is on its way, calls `start` to start the logic;
// then runs the window's message loop on this thread and ends the process when the window
// is gone. Returns false at once when the web window cannot be used here.
bool webPorneste(const std::function<void()>& start, const optiuniWeb& o = {});

// True when the installed web view runtime's version can be read.
bool webview2Instalat();

// True when NORVA_UI asks for the native window: its value is exactly "simplu".
bool uiSimplu();

// The web window's place on `ecran`: the page's design size at the screen's DPI, shrunk
// (keeping its shape) to fit 0.94 of the work area, centred in the work area.
struct locFereastra {
  int stanga = 0, sus = 0, latime = 0, inaltime = 0;
};
locFereastra asezaFereastra(const platform::Screen& ecran);

// The web window's creation settings on `ecran`, from the environment: developer tools
// when NORVA_UI_DEBUG is exactly "1"; the profile in "Norva/WebView2" under $LOCALAPPDATA,
// else under the user's cache folder.
platform::WebShell::Options optiuniFereastra(const platform::Screen& ecran);

// Binds the page's functions, in the page's order, to `host` and its window `w`; norvaClose
// waits o.pauzaIesire, then ends the process.
void leagaFunctiile(platform::WebShell& w, webUI& host, const optiuniWeb& o = {});

}  // namespace norva::launcher
