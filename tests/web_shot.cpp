// web_shot FILE.png: opens the launcher's web window with the embedded page, as the
// launcher does, and drives it through the presentation facade, the page's own controls
// and the real pointer: the page's first model; a download at 43 % pushed to it, saved as
// FILE.png from the screen, with the window's place, frame and icon checked; the model the
// page gets back from norvaReady after a reload; the window dragged by its title bar; a
// repair and a play intent clicked on the page; a dialog answered on the page; and the
// page's close button, which ends the process with status 0. Any failure exits with
// status 1, and so does a run that has not ended after 20 s.
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "base/sync.h"
#include "base/testing/wait.h"
#include "launcher/ui_module/prezentare.h"
#include "launcher/ui_module/web_host.h"
#include "launcher/ui_module/web_ui.h"
#include "platform/linux/gui_thread.h"

namespace {

using namespace norva;
using namespace norva::launcher;
using namespace std::chrono_literals;

constexpr auto kLimita = 20s;

std::atomic<const char*> pasul{"opening the web window"};

void pas(const char* descriere) {
  pasul = descriere;
  std::printf("web_shot: %s\n", descriere);
  std::fflush(stdout);
}

[[noreturn]] void Esec(const std::string& motiv) {
  std::fprintf(stderr, "web_shot: failed while %s: %s\n", pasul.load(), motiv.c_str());
  std::_Exit(1);
}

GtkWindow* webWindow() {
  GList* toate = gtk_window_list_toplevels();
  GtkWindow* gasita = nullptr;
  for (GList* i = toate; i && !gasita; i = i->next) {
    GtkWidget* copil = gtk_bin_get_child(GTK_BIN(i->data));
    if (copil && WEBKIT_IS_WEB_VIEW(copil)) gasita = GTK_WINDOW(i->data);
  }
  g_list_free(toate);
  if (!gasita) Esec("no window holds a web view");
  return gasita;
}

WebKitWebView* vederea() {
  return WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(webWindow())));
}

// Polls `gata` on the GTK thread until it holds; a page that never gets there fails the run.
void panaCand(const std::function<bool()>& gata) {
  if (!norva::testing::WaitUntil([&] { return platform::gui::Call<bool>(gata); }, {.period = 10ms}))
    Esec("the page never reached the state waited for");
}

struct Evaluare {
  Channel<std::string> rezultat{1};
};

void dupaEvaluare(GObject* vedere, GAsyncResult* res, gpointer data) {
  GError* eroare = nullptr;
  JSCValue* valoare =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(vedere), res, &eroare);
  if (!valoare) Esec(eroare->message);
  char* json = jsc_value_to_json(valoare, 0);
  static_cast<Evaluare*>(data)->rezultat.Send(json ? json : "null");
  g_free(json);
  g_object_unref(valoare);
}

// Runs `corp` as the body of an async function in the page; returns its result as JSON.
nlohmann::json inPagina(const std::string& corp) {
  Evaluare e;
  platform::gui::Post([&] {
    webkit_web_view_call_async_javascript_function(vederea(), corp.c_str(), -1, nullptr, nullptr,
                                                   nullptr, nullptr, dupaEvaluare, &e);
  });
  return nlohmann::json::parse(*e.rezultat.Receive());
}

// Waits in the page until `conditie` holds, then for two frames drawn after it.
void asteaptaPagina(const std::string& conditie) {
  inPagina(
      "const $ = (id) => document.getElementById(id);\n"
      "while (!(" +
      conditie +
      ")) await new Promise((r) => setTimeout(r, 10));\n"
      "for (let i = 0; i < 2; i++) await new Promise((r) => requestAnimationFrame(r));\n"
      "return true;");
}

void asteaptaIncarcarea() {
  panaCand([] {
    WebKitWebView* v = vederea();
    const char* uri = webkit_web_view_get_uri(v);
    return !webkit_web_view_is_loading(v) && uri && g_str_has_prefix(uri, "http://127.0.0.1:");
  });
}

std::atomic<int> reincarcari{0};

void dupaIncarcare(WebKitWebView*, WebKitLoadEvent eveniment, gpointer) {
  if (eveniment == WEBKIT_LOAD_FINISHED) ++reincarcari;
}

// Loads the page again and waits until the new document is there.
void reincarca() {
  platform::gui::Post([] {
    g_signal_connect(vederea(), "load-changed", G_CALLBACK(dupaIncarcare), nullptr);
    webkit_web_view_reload(vederea());
  });
  panaCand([] { return reincarcari > 0; });
}

void apasa(const std::string& buton) {
  inPagina("document.getElementById('" + buton + "').click();");
}

struct Captura {
  GtkWidget* fereastra;
  Channel<GdkPixbuf*> imagine{1};
  gulong handler = 0;
};

void dupaDesen(GdkFrameClock* ceas, gpointer data) {
  auto* c = static_cast<Captura*>(data);
  g_signal_handler_disconnect(ceas, c->handler);
  GdkWindow* suprafata = gtk_widget_get_window(c->fereastra);
  c->imagine.Send(gdk_pixbuf_get_from_window(suprafata, 0, 0, gdk_window_get_width(suprafata),
                                             gdk_window_get_height(suprafata)));
}

// The window as it is on the screen, after its next frame.
GdkPixbuf* fotografiaza() {
  Captura c{};
  platform::gui::Post([&] {
    c.fereastra = GTK_WIDGET(webWindow());
    GdkFrameClock* ceas = gtk_widget_get_frame_clock(c.fereastra);
    c.handler = g_signal_connect(ceas, "after-paint", G_CALLBACK(dupaDesen), &c);
    gtk_widget_queue_draw(c.fereastra);
  });
  GdkPixbuf* imagine = *c.imagine.Receive();
  if (!imagine) Esec("the window could not be read from the screen");
  return imagine;
}

// The window's top-left corner on the screen; on the GTK thread.
std::pair<int, int> originea() {
  int x = 0, y = 0;
  gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(webWindow())), &x, &y);
  return {x, y};
}

void verificaLocul(GdkPixbuf* imagine) {
  const locFereastra asteptat =
      platform::gui::Call<locFereastra>([] { return asezaFereastra(platform::PrimaryScreen()); });
  const auto [x, y] = platform::gui::Call<std::pair<int, int>>(originea);
  const locFereastra loc{x, y, 0, 0};
  const int w = gdk_pixbuf_get_width(imagine), h = gdk_pixbuf_get_height(imagine);
  std::printf("web_shot: the window is %dx%d at (%d, %d)\n", w, h, loc.stanga, loc.sus);
  if (w != asteptat.latime || h != asteptat.inaltime || loc.stanga != asteptat.stanga ||
      loc.sus != asteptat.sus) {
    Esec("expected " + std::to_string(asteptat.latime) + "x" + std::to_string(asteptat.inaltime) +
         " at (" + std::to_string(asteptat.stanga) + ", " + std::to_string(asteptat.sus) + ")");
  }
}

// No frame of the window manager's, a fixed size, the crest as a square icon, and the
// page's background colour under the page, so that nothing white shows before it paints.
void verificaInfatisarea() {
  const bool potrivita = platform::gui::Call<bool>([] {
    GtkWindow* w = webWindow();
    GdkPixbuf* icon = gtk_window_get_icon(w);
    return !gtk_window_get_decorated(w) && !gtk_window_get_resizable(w) && icon &&
           gdk_pixbuf_get_width(icon) == gdk_pixbuf_get_height(icon);
  });
  if (!potrivita) Esec("the window is decorated, resizable or without its square icon");
  const bool intunecata = platform::gui::Call<bool>([] {
    GdkRGBA fundal;
    webkit_web_view_get_background_color(vederea(), &fundal);
    return static_cast<int>(fundal.red * 255 + 0.5) == 0x06 &&
           static_cast<int>(fundal.green * 255 + 0.5) == 0x09 &&
           static_cast<int>(fundal.blue * 255 + 0.5) == 0x0D;
  });
  if (!intunecata) Esec("the view's background is not the page's #06090D");
}

void descarcare() {
  starea online;
  online.online = true;
  online.news = {{"2026-03-02", "The Sunken Vault opens", "Four new floors below the harbour."}};
  uiStatusServer(&online);
  depot::Latest release;
  release.Version = "20260302-1830a";
  release.BuildID = "b4512";
  release.Files = 301;
  release.Bytes = 6185123773;
  uiRelease(release);
  uiProgres({.Phase = depot::kDownloading,
             .File = "data/packs/terrain/highlands_summer_textures_large_v2.pak",
             .FilesDone = 3,
             .FilesToPatch = 12,
             .BytesGot = 430 << 20,
             .BytesToDownload = 1000 << 20,
             .BytesReused = 35 << 20,
             .Speed = 4.2 * 1048576});
}

void verificaTitlul(const std::string& asteptat) {
  const std::string titlu =
      platform::gui::Call<std::string>([] { return gtk_window_get_title(webWindow()); });
  if (titlu != asteptat) Esec("the window's title is \"" + titlu + "\"");
}

// The real pointer, as the X server's test extension moves and presses it.
void mouse(int x, int y, std::optional<bool> apasat) {
  platform::gui::Call<bool>([&] {
    Display* x11 = gdk_x11_display_get_xdisplay(gdk_display_get_default());
    XTestFakeMotionEvent(x11, -1, x, y, CurrentTime);
    if (apasat) XTestFakeButtonEvent(x11, 1, *apasat, CurrentTime);
    XFlush(x11);
    return true;
  });
}

// Presses the title bar, and moves the pointer once the page has asked for the drag.
void trageFereastra(int dx, int dy) {
  const nlohmann::json punct = inPagina(
      "const bar = document.getElementById('titleBar');\n"
      // Runs after the page's own handler, which has then posted its norvaDrag call.
      "bar.addEventListener('mousedown', () => { window.apasat = true; });\n"
      "const r = bar.getBoundingClientRect();\n"
      "return [Math.round(r.left + 200), Math.round(r.top + r.height / 2)];");
  const auto [ox, oy] = platform::gui::Call<std::pair<int, int>>(originea);
  const int x = ox + punct[0].get<int>(), y = oy + punct[1].get<int>();
  mouse(x, y, true);
  // The page's answer comes after its norvaDrag call, so the drag has begun by then.
  asteaptaPagina("window.apasat");
  mouse(x + dx, y + dy, std::nullopt);
  mouse(x + dx, y + dy, false);
  panaCand([&] { return originea() == std::pair(ox + dx, oy + dy); });
}

// Waits for the player's intent while the page is made to click `buton`.
void expectIntent(const char* buton, int asteptata) {
  Channel<int> intentie(1);
  std::jthread asteapta([&] { intentie.Send(uiAsteaptaPlay()); });
  asteaptaPagina("!$('play').disabled && !$('verify').hidden");
  apasa(buton);
  const int primita = *intentie.Receive();
  if (primita != asteptata) Esec("the intent was " + std::to_string(primita));
}

void scenariu(const std::string& fisier) {
  pas("loading the page");
  asteaptaIncarcarea();
  asteaptaPagina("$('status').textContent === 'Checking for updates'");

  pas("asking norvaReady from the page");
  const nlohmann::json model = inPagina("return await norvaReady();");
  if (model != nlohmann::json::parse(modelJSON(web->copie()))) Esec(model.dump());

  pas("pushing a download at 43 %");
  descarcare();
  // The bar's fill eases to its new width: the picture waits for it to get there.
  asteaptaPagina(
      "$('barText').textContent === '43%' && "
      "Math.abs($('barFill').getBoundingClientRect().width / "
      "$('bbar').getBoundingClientRect().width - 0.43) < 0.005");
  verificaTitlul("Norva - actualizez 43%");

  pas("taking the picture");
  GdkPixbuf* imagine = fotografiaza();
  verificaLocul(imagine);
  verificaInfatisarea();
  GError* eroare = nullptr;
  if (!gdk_pixbuf_save(imagine, fisier.c_str(), "png", &eroare, nullptr)) {
    Esec(eroare->message);
  }
  g_object_unref(imagine);

  pas("reloading: the page draws what norvaReady gives it");
  reincarca();
  asteaptaPagina("$('barText').textContent === '43%'");

  pas("a page the view is led away to cannot call the launcher's functions");
  const std::string acasa =
      platform::gui::Call<std::string>([] { return webkit_web_view_get_uri(vederea()); });
  inPagina("location.href = '/elsewhere/index.html'; return true;");
  panaCand([] {
    const char* uri = webkit_web_view_get_uri(vederea());
    return !webkit_web_view_is_loading(vederea()) && uri &&
           g_str_has_suffix(uri, "/elsewhere/index.html");
  });
  // Whether an answer comes is checked over a while; it would come within milliseconds.
  const nlohmann::json ocolit = inPagina(
      "return await Promise.race([norvaReady().then(() => 'answered'),"
      " new Promise((r) => setTimeout(() => r('silent'), 500))]);");
  if (ocolit != "silent") Esec("a page outside the launcher's folder got an answer");
  platform::gui::Post([&] { webkit_web_view_load_uri(vederea(), acasa.c_str()); });
  panaCand([&] {
    const char* uri = webkit_web_view_get_uri(vederea());
    return !webkit_web_view_is_loading(vederea()) && uri && acasa == uri;
  });
  asteaptaPagina("$('barText').textContent === '43%'");

  pas("dragging the window by its title bar");
  trageFereastra(-120, 60);

  pas("clicking VERIFY FILES");
  expectIntent("verify", kRepara);
  pas("clicking PLAY");
  expectIntent("play", kJoaca);

  pas("answering a dialog on the page");
  Channel<bool> raspuns(1);
  std::jthread intreaba(
      [&] { raspuns.Send(intreabaCu("Install the extra pack?", "About 2 MB.", "Yes", "No")); });
  asteaptaPagina("!$('dlgShade').hidden && $('dlgMsg').textContent === 'Install the extra pack?'");
  apasa("dlgYes");
  if (!*raspuns.Receive()) Esec("the dialog's answer arrived as no");

  pas("clicking the close button");
  apasa("winClose");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: web_shot FILE.png\n");
    return 2;
  }
  const std::string fisier = argv[1];
  AfterFunc(kLimita, [] { Esec("no end within the time limit"); });  // ends the process
  webPorneste(
      [&] {
        Spawn([&] {  // not joined: the scenario's last click ends the process
          scenariu(fisier);
          // The close button ends the process; nothing is left to do here.
          for (;;) std::this_thread::sleep_for(1h);
        });
      },
      {.pauzaIesire = 0ms});
  Esec("the web window could not be opened");
}
