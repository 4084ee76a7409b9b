// The presentation facade: the only way the launcher's logic shows anything or asks the
// player. It routes every call to the web UI model when the web window is up (`web` set),
// else to the native window's state record. Every operation may be called from any task.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "depot/manifest.h"
#include "depot/preload.h"
#include "depot/update.h"
#include "launcher/actualizare_depot/starea.h"
#include "launcher/ui_module/stari.h"

namespace norva::launcher {

class webUI;
// Set once by the web host before the logic starts, never cleared; null while the native
// window is the presentation. Process-wide: every task's facade call goes to the one window.
extern webUI* web;

// The player's intent.
enum actiune : int { kJoaca = 0, kRepara = 1, kInchide = 2 };

// `st`: one of the page's states (stari.h).
void uiStare(std::string_view st);
void uiMesaj(std::string_view titlu, std::string_view detaliu);
// The mode is "LIVE" when `gazda` is the build's public server `serverPublicImplicit`.
void uiServer(std::string_view gazda, std::string_view serverPublicImplicit);
// `s` null: the poll failed.
void uiStatusServer(const starea* s);
void uiProgres(const depot::Progress& p);
void uiRelease(const depot::Latest& l);
void uiGata(const depot::Result& res);
// The game folder is used as it is, without an update in this run: the web model says so
// until an update succeeds, with `titlu` and `detaliu` as its message. Nothing natively:
// the native window's own lines already tell it.
void uiFaraActualizare(std::string_view titlu, std::string_view detaliu);
// The pre-load of an announced release as it stands, or (null) none: web only, the native
// window shows nothing of it.
void uiPreincarcare(const depot::PreloadProgress* p);
// Blocks until the player's intent arrives (web); play at once without the web window.
int uiAsteaptaPlay();

using functieIntrebare = std::function<bool(std::string_view text, std::string_view sub,
                                            std::string_view da, std::string_view nu)>;
// Every question of the logic goes through this hook; its value at start is
// intreabaCuFereastra. Process-wide, like the window the questions appear in.
extern functieIntrebare intreabaCu;
bool intreabaCuFereastra(std::string_view text, std::string_view sub, std::string_view da,
                         std::string_view nu);
// Shows an error notice and blocks until it is acknowledged.
void arataEroare(std::string_view text);

// Sees every fereastraSpune call first, in either presentation; null at start.
// Process-wide, as the facade it watches.
extern std::function<void(std::string_view titlu, std::string_view detaliu)> vedeSpusele;

void fereastraSpune(std::string_view titlu, std::string_view detaliu);
void fereastraVPN(int stare);
void fereastraProgres(int procent, std::string_view fisier, std::string_view viteza);
void fereastraGata();
// Takes the start panel away again, for an error that ends the run after it was shown.
void fereastraFaraGata();
void fereastraTitlu(std::string_view text);
// Arms (or, with null, disarms) the "one more client" action.
void fereastraLaClientNou(std::function<void()> f);
// Closes whichever window is up (the native one after 0.7 s).
void fereastraInchide();

// a * 100 / b truncated when b > 0, else 100.
int procent(std::int64_t a, std::int64_t b);

}  // namespace norva::launcher
