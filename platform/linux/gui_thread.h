// The GTK thread. GTK may be used from one thread only: the process's main thread, which
// opens the display and runs the GTK loop. Other threads hand their GTK work over to it.
#pragma once

#include <functional>

#include "base/sync.h"

namespace norva::platform::gui {

// True on the process's main thread.
bool OnGuiThread();

// True when windows can be shown. The main thread opens the display on its first call;
// other threads wait until the main thread has tried (so the main thread must get to it:
// by creating a window, a message box or serving the loop).
bool Available();

// Queues `fn` for the main thread's GTK loop and returns at once. Only when Available().
void Post(std::function<void()> fn);

// Runs `fn` on the main thread and waits for its result (directly when called there).
// Only when Available(); the main thread must be serving its loop.
template <typename T>
T Call(std::function<T()> fn) {
  if (OnGuiThread()) return fn();
  Channel<T> result(1);
  Post([&] { result.Send(fn()); });
  return *result.Receive();
}

}  // namespace norva::platform::gui
