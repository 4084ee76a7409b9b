// A plain native window of a fixed client size that the program paints itself through a
// Canvas, with the few pointer events, the cursor and the timer that a small window needs.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/canvas.h"

namespace norva::platform {

// Pixels as 0xRRGGBB, row after row from the top.
struct Image {
  int width = 0, height = 0;
  std::vector<Rgb> pixels;
};

// A small window drawn by the program. It belongs to the thread that runs its loop; what
// other tasks may call says so below.
class NativeWindow {
 public:
  struct Options {
    std::string title;
    std::string className;      // the system's name for this kind of window (Windows)
    int width = 0, height = 0;  // the client area; the player cannot resize it
    std::chrono::milliseconds timerPeriod{0};  // 0: no timer
  };

  // Called on the window's thread, with client coordinates; every one must be set.
  struct Events {
    std::function<void(Canvas&, int width, int height)> paint;  // covers the whole area
    std::function<void(int x, int y)> mouseMove;
    std::function<void(int x, int y)> leftButtonUp;
    std::function<void()> mouseLeave;  // after TrackLeave on Windows; always on Linux
    std::function<void()> timer;
  };

  virtual ~NativeWindow() = default;

  // On the window's thread only.
  // Shows the window, starts the timer and runs the message loop until the window is
  // destroyed (by the player's close box or by `Close`).
  virtual void Run() = 0;
  // Asks for one mouseLeave when the pointer next leaves the client area.
  virtual void TrackLeave() = 0;
  // The hand cursor over the client area instead of the arrow.
  virtual void SetHandCursor(bool hand) = 0;
  // 0 once the window is gone.
  virtual int ClientWidth() = 0;

  // From any thread; they only hand the work to the window's thread and return at once,
  // and do nothing once the window is gone.
  virtual void Invalidate() = 0;  // a repaint of the whole client area, without erasing
  virtual void SetTitle(std::string_view title) = 0;
  virtual void Close() = 0;  // as the close box does

  // From any thread but the window's: waits until the window is on screen and painted,
  // then returns its client area as shown (for screenshots).
  virtual Expected<Image> Capture() = 0;
};

// Creates the window, hidden, on the calling thread, which becomes the window's thread
// (on Linux it must be the main thread). Fails without a display. The object outlives
// the system window: other tasks may keep calling it after the window is gone.
Expected<std::shared_ptr<NativeWindow>> CreateNativeWindow(NativeWindow::Options options,
                                                           NativeWindow::Events events);

// Called by the main thread when it has nothing else to do: keeps serving the message
// boxes that other tasks ask for until the process exits. Returns at once where no such
// service is needed: on Windows, where every task shows its own boxes, and without a
// display.
void ServeGuiUntilExit();

}  // namespace norva::platform
