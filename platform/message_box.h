// System message boxes: no owner window, so they work whether or not a window is up.
#pragma once

#include <string_view>

// <windows.h>, wherever a unity batch includes it first, would rename this function.
#undef MessageBox

namespace norva::platform {

enum class Buttons { kOk, kOkCancel, kYesNo };
enum class Icon { kWarning, kError };

// Blocks until the box is closed. True when OK or Yes was pressed; closing the box any
// other way, or a system without a display to show it on, gives false.
bool MessageBox(std::string_view text, std::string_view title, Buttons buttons, Icon icon);

}  // namespace norva::platform
