#include "platform/linux/gui_thread.h"

#include <gtk/gtk.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include "platform/native_window.h"

namespace norva::platform {
namespace gui {
namespace {

std::once_flag opened;
std::atomic<bool> display{false};
// Closed once the main thread has tried to open the display: every waiter wakes.
Channel<bool> decided;

gboolean RunPosted(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void DeletePosted(gpointer data) {
  delete static_cast<std::function<void()>*>(data);
}

}  // namespace

bool OnGuiThread() {
  return gettid() == getpid();
}

bool Available() {
  if (!OnGuiThread()) {
    decided.Receive();
    return display;
  }
  std::call_once(opened, [] {
    // GTK would otherwise set the process's locale while other tasks are running, which
    // is a data race and would change how they format and parse numbers.
    gtk_disable_setlocale();
    display = gtk_init_check(nullptr, nullptr);
    decided.Close();
  });
  return display;
}

void Post(std::function<void()> fn) {
  // An idle source on the global default context always runs on the thread serving it,
  // the main thread; g_main_context_invoke would run it on the caller whenever the main
  // thread happens not to be inside its loop.
  g_idle_add_full(G_PRIORITY_DEFAULT, RunPosted, new std::function<void()>(std::move(fn)),
                  DeletePosted);
}

}  // namespace gui

void ServeGuiUntilExit() {
  if (!gui::OnGuiThread() || !gui::Available()) return;
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop);  // nothing quits it
}

}  // namespace norva::platform
