// System message boxes: no owner window, so they work whether or not a window is up.
#pragma once

#include <string_view>

// <windows.h>, when a file batched before this one brought it in, names MessageBoxW so.
#undef MessageBox

namespace norva::platform {

enum class Buttons { kOk, kOkCancel, kYesNo };
enum class Icon { kWarning, kError };

// Blocks until the box is closed. True when OK or Yes was pressed; closing the box any
// other way, or a system without a display to show it on, gives false.
bool MessageBox(std::string_view text, std::string_view title, Buttons buttons, Icon icon);

}  // namespace norva::platform
