// The launcher's entry point on Windows: a windowed program, without a console, entered
// through the wide entry point; like main.cpp it reads no arguments.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "launcher/main/lansator.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  return norva::launcher::intrare();
}
