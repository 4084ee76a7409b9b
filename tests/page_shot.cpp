// page_shot STATES.json FOLDER: the page as WebKitGTK draws it. Serves the embedded page
// through the launcher's own local UI server, loads it into a 1280 x 760 WebKitGTK view
// with motion reduced, and for every entry [name, model] of STATES.json pushes the model
// as the launcher does and saves the view as FOLDER/name.png. Any failure exits with
// status 1, and so does a run that has not ended after 100 s.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "base/files.h"
#include "base/sync.h"
#include "launcher/ui_module/ui_server.h"

namespace {

using namespace std::chrono_literals;

[[noreturn]] void Fail(const std::string& why) {
  std::fprintf(stderr, "page_shot: %s\n", why.c_str());
  std::_Exit(1);
}

struct Run {
  WebKitWebView* view = nullptr;
  nlohmann::json states;
  std::string folder;
  std::size_t next = 0;
};

void shootNext(Run* run);

void saved(GObject* view, GAsyncResult* res, gpointer data) {
  auto* run = static_cast<Run*>(data);
  GError* error = nullptr;
  cairo_surface_t* shot = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), res, &error);
  if (!shot) Fail(error->message);
  const std::string name = run->states[run->next][0].get<std::string>();
  const std::string file = run->folder + "/" + name + ".png";
  if (cairo_surface_write_to_png(shot, file.c_str()) != CAIRO_STATUS_SUCCESS) {
    Fail("cannot write " + file);
  }
  cairo_surface_destroy(shot);
  std::printf("page_shot: %s\n", file.c_str());
  ++run->next;
  shootNext(run);
}

void settled(GObject* view, GAsyncResult* res, gpointer data) {
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), res, &error);
  if (!value) Fail(error->message);
  g_object_unref(value);
  webkit_web_view_get_snapshot(WEBKIT_WEB_VIEW(view), WEBKIT_SNAPSHOT_REGION_VISIBLE,
                               WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr, saved, data);
}

// Pushes the next model, waits for the page's transitions to end and its frames to be
// drawn, then takes the picture.
void shootNext(Run* run) {
  if (run->next == run->states.size()) std::exit(0);
  const std::string model = run->states[run->next][1].dump();
  const std::string body =
      "window.norva.set(" + model +
      ");\n"
      "await new Promise((r) => setTimeout(r, 900));\n"
      // Transitions still running on a busy machine end first; animations that run under
      // reduced motion too, and never end, then stand at their start.
      "await Promise.all(document.getAnimations()\n"
      "    .filter((a) => a.effect.getComputedTiming().endTime !== Infinity)\n"
      "    .map((a) => a.finished.catch(() => {})));\n"
      "for (const a of document.getAnimations()) { a.pause(); a.currentTime = 0; }\n"
      "for (let i = 0; i < 2; i++) await new Promise((r) => requestAnimationFrame(r));\n"
      "return true;";
  webkit_web_view_call_async_javascript_function(run->view, body.c_str(), -1, nullptr, nullptr,
                                                 nullptr, nullptr, settled, run);
}

void loaded(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(loaded), data);
  webkit_web_view_call_async_javascript_function(
      view, "await document.fonts.ready; return true;", -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* v, GAsyncResult* res, gpointer d) {
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(v), res, &error);
        if (!value) Fail(error->message);
        g_object_unref(value);
        shootNext(static_cast<Run*>(d));
      },
      data);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: page_shot STATES.json FOLDER\n");
    return 2;
  }
  Run run;
  auto text = norva::ReadFile(norva::PathFromUtf8(argv[1]));
  if (!text) Fail(text.error().Message());
  run.states = nlohmann::json::parse(*text, nullptr, false);
  if (!run.states.is_array()) Fail(std::string(argv[1]) + " is not a list of states");
  run.folder = argv[2];
  norva::AfterFunc(100s, [] { Fail("no end within the time limit"); });  // ends the process

  const auto address = norva::launcher::servesteUI();
  if (!address) Fail(address.error().Message());

  gtk_init(&argc, &argv);
  // The page holds still where the system asks for reduced motion, so that both engines'
  // pictures show the same moment.
  g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  run.view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(webkit_web_context_new_ephemeral()));
  gtk_widget_set_size_request(GTK_WIDGET(run.view), 1280, 760);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(run.view));
  g_signal_connect(run.view, "load-changed", G_CALLBACK(loaded), &run);
  webkit_web_view_load_uri(run.view, address->c_str());
  gtk_widget_show_all(window);
  gtk_main();
}
