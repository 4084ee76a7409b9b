#include "platform/win32/procs.h"
// <windows.h> names MessageBoxW this way too.
#undef MessageBox

#include "base/win32.h"
#include "platform/message_box.h"

namespace norva::platform {

namespace {

win32::Proc<decltype(::MessageBoxW)> pMessageBoxW{win32::user32, "MessageBoxW"};

UINT ButtonFlags(Buttons buttons) {
  switch (buttons) {
    case Buttons::kOkCancel:
      return MB_OKCANCEL;
    case Buttons::kYesNo:
      return MB_YESNO;
    case Buttons::kOk:
      break;
  }
  return MB_OK;
}

}  // namespace

bool MessageBox(std::string_view text, std::string_view title, Buttons buttons, Icon icon) {
  const UINT flags =
      ButtonFlags(buttons) | (icon == Icon::kWarning ? MB_ICONWARNING : MB_ICONERROR);
  // No owner window: the box works whether or not a window of ours is up.
  const int answer = pMessageBoxW(nullptr, ToUtf16(text).c_str(), ToUtf16(title).c_str(), flags);
  return answer == IDOK || answer == IDYES;
}

}  // namespace norva::platform
