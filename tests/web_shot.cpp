// web_shot FILE.png: opens the launcher's web window with the embedded page, as the
// launcher does, and drives it through the presentation facade, the page's own controls
// and the real pointer: the page's first model; a download at 43 % pushed to it, saved as
// FILE.png from the screen, with the window's place, frame and icon checked; the model the
// page gets back from norvaReady after a reload; the window dragged by its title bar; a
// repair and a play intent clicked on the page; a dialog answered on the page; and the
// page's close button, which ends the process with status 0. Any failure exits with
// status 1, and so does a run that has not ended after 20 s.
// Before X11, whose macros (Success) would break cpp-httplib's names.
#include "launcher/testing/test_server.h"

#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "base/sync.h"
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

// Polls `gata` on the GTK thread until it holds.
void panaCand(const std::function<bool()>& gata) {
  while (!platform::gui::Call<bool>(gata)) std::this_thread::sleep_for(10ms);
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

// Whether the view went anywhere is checked over a while: a foreign server would see the
// request within milliseconds.
void ramaneAcasa(const std::string& acasa, launcher::TestServer& strain) {
  if (auto cerere = strain.next(std::chrono::milliseconds(700))) {
    Esec("the view asked another server for " + cerere->path);
  }
  const std::string uri =
      platform::gui::Call<std::string>([] { return webkit_web_view_get_uri(vederea()); });
  if (uri != acasa) Esec("the view left its page for " + uri);
  const int ferestre = platform::gui::Call<int>([] {
    GList* toate = gtk_window_list_toplevels();
    int n = 0;
    for (GList* i = toate; i; i = i->next) {
      GtkWidget* copil = gtk_bin_get_child(GTK_BIN(i->data));
      if (copil && WEBKIT_IS_WEB_VIEW(copil)) ++n;
    }
    g_list_free(toate);
    return n;
  });
  if (ferestre != 1) Esec(std::to_string(ferestre) + " windows hold a web view");
}

struct dragState {
  std::string uri;
  std::atomic<bool> began{false}, ended{false};
};

void giveLink(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer state) {
  gchar* uris[] = {static_cast<dragState*>(state)->uri.data(), nullptr};
  gtk_selection_data_set_uris(data, uris);
}

// A small window in the screen's top-left corner that gives a link to whatever it is
// dragged onto, as a browser's address bar does. On the GTK thread.
GtkWidget* linkSource(dragState& state) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(window), 120, 120);
  gtk_window_move(GTK_WINDOW(window), 0, 0);
  GtkWidget* box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(window), box);
  GtkTargetEntry uriList{const_cast<gchar*>("text/uri-list"), 0, 0};
  gtk_drag_source_set(box, GDK_BUTTON1_MASK, &uriList, 1,
                      static_cast<GdkDragAction>(GDK_ACTION_COPY | GDK_ACTION_LINK));
  g_signal_connect(box, "drag-data-get", G_CALLBACK(giveLink), &state);
  g_signal_connect_swapped(box, "drag-begin", G_CALLBACK(+[](dragState* s) { s->began = true; }),
                           &state);
  g_signal_connect_swapped(box, "drag-end", G_CALLBACK(+[](dragState* s) { s->ended = true; }),
                           &state);
  gtk_widget_show_all(window);
  return window;
}

// Drags a link to `uri` with the real pointer from a window of its own onto the middle of
// the web window and drops it there.
void dropLink(const std::string& uri) {
  dragState state{uri};
  GtkWidget* source = platform::gui::Call<GtkWidget*>([&] { return linkSource(state); });
  panaCand([&] { return gtk_widget_get_mapped(source); });
  const auto [ox, oy] = platform::gui::Call<std::pair<int, int>>(originea);
  const auto [w, h] = platform::gui::Call<std::pair<int, int>>([] {
    GdkWindow* fereastra = gtk_widget_get_window(GTK_WIDGET(webWindow()));
    return std::pair(gdk_window_get_width(fereastra), gdk_window_get_height(fereastra));
  });
  const int x = ox + w / 2, y = oy + h / 2;
  mouse(60, 60, std::nullopt);
  mouse(60, 60, true);
  // Small steps, each given time to be seen, as a hand moves: the drag starts past a
  // threshold, and the window under the pointer is asked whether it takes the drop.
  for (int i = 1; i <= 30; ++i) {
    mouse(60 + (x - 60) * i / 30, 60 + (y - 60) * i / 30, std::nullopt);
    std::this_thread::sleep_for(15ms);
  }
  if (!state.began) Esec("the link's drag did not begin");
  for (int i = 0; i < 10; ++i) {
    mouse(x + i % 2, y, std::nullopt);
    std::this_thread::sleep_for(15ms);
  }
  mouse(x, y, false);
  panaCand([&] { return state.ended.load(); });
  platform::gui::Call<bool>([&] {
    gtk_widget_destroy(source);
    return true;
  });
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

  pas("scripts cannot lead the view away from its page");
  const std::string acasa =
      platform::gui::Call<std::string>([] { return webkit_web_view_get_uri(vederea()); });
  launcher::TestServer strain;
  const std::string strainLink = strain.base() + "/index.html";
  inPagina("location.href = '/elsewhere/index.html'; return true;");
  inPagina("window.open(" + nlohmann::json(strainLink).dump() +
           "); location.href = " + nlohmann::json(strainLink).dump() + "; return true;");
  ramaneAcasa(acasa, strain);

  pas("a link dropped on the window leaves the view on its page");
  dropLink(strainLink);
  ramaneAcasa(acasa, strain);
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
