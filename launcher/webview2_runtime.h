// Makes sure the web view runtime is present before the game starts, offering to install
// it when it is missing.
#pragma once

namespace norva::launcher {

void asiguraWebView2();

}  // namespace norva::launcher
