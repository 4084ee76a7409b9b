#include "platform/message_box.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <string>

#include "base/strings.h"
#include "platform/linux/gui_thread.h"

namespace norva::platform {
namespace {

GtkButtonsType GtkButtons(Buttons buttons) {
  switch (buttons) {
    case Buttons::kOkCancel:
      return GTK_BUTTONS_OK_CANCEL;
    case Buttons::kYesNo:
      return GTK_BUTTONS_YES_NO;
    case Buttons::kOk:
      break;
  }
  return GTK_BUTTONS_OK;
}

// On the GTK thread; the dialog's own loop keeps the other windows served meanwhile.
bool Ask(const std::string& text, const std::string& title, Buttons buttons, Icon icon) {
  GtkWidget* box = gtk_message_dialog_new(
      nullptr, GTK_DIALOG_MODAL, icon == Icon::kWarning ? GTK_MESSAGE_WARNING : GTK_MESSAGE_ERROR,
      GtkButtons(buttons), "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(box), title.c_str());
  gtk_window_set_position(GTK_WINDOW(box), GTK_WIN_POS_CENTER);
  const int answer = gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
  return answer == GTK_RESPONSE_OK || answer == GTK_RESPONSE_YES;
}

}  // namespace

bool MessageBox(std::string_view text, std::string_view title, Buttons buttons, Icon icon) {
  // GTK takes valid UTF-8 only.
  const std::string message = ToValidUTF8(text), caption = ToValidUTF8(title);
  if (!gui::Available()) {
    // Without a display nothing can be asked: the notice goes to standard error and the
    // answer is no.
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), message.c_str());
    return false;
  }
  return gui::Call<bool>([&] { return Ask(message, caption, buttons, icon); });
}

}  // namespace norva::platform
