// The window shell of the web view: a native window hosting a browser control that shows
// a page, runs scripts in it, and calls native functions that the page invokes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"

namespace norva::platform {

// A window holding a web view. It belongs to the UI thread that made it; other tasks reach
// it only through `Dispatch`.
class WebShell {
 public:
  struct Options {
    bool debug = false;          // the browser's developer tools
    std::string userDataFolder;  // the browser control's profile folder
    std::string title;
    int width = 0, height = 0;  // pixels
    int left = 0, top = 0;      // the window's position on the screen, in pixels
    // The window icon as a PNG image, read at creation; empty: none. Windows takes the
    // program's own icon (resource 1) instead.
    std::string_view iconPng;
    // The colour (0xRRGGBB) of the window and the view until the page paints its own.
    std::uint32_t background = 0xFFFFFF;
  };

  // A bound function: gets the call's arguments as a JSON array text and returns its
  // result as JSON text (or an error text, which rejects the page's promise). Runs on the
  // UI thread and must return quickly.
  using Binding = std::function<Expected<std::string>(std::string_view args_json)>;

  virtual ~WebShell() = default;

  // The operations below that touch the window run on the UI thread only; `Dispatch` may
  // be called from any thread.
  virtual void Bind(std::string_view name, Binding fn) = 0;
  virtual void Navigate(std::string_view url) = 0;
  virtual void Eval(std::string_view script) = 0;
  virtual void Dispatch(std::function<void()> fn) = 0;
  virtual void SetTitle(std::string_view title) = 0;
  virtual void Minimize() = 0;
  // Moves the window with the mouse as if its caption were dragged.
  virtual void StartDrag() = 0;
  // Asks the window to close (as Alt+F4 would).
  virtual void Close() = 0;
  // Destroys the view; the message loop then ends.
  virtual void Destroy() = 0;
  // Runs the message loop until the window is destroyed.
  virtual void Run() = 0;
};

// Creates the shell's window on the calling (UI) thread; fails when no web view can be
// used here.
Expected<std::unique_ptr<WebShell>> CreateWebShell(const WebShell::Options& options);

// True when a web view runtime is installed and usable. From any thread.
bool WebViewAvailable();

// The primary screen as the web window is placed on it: its work area (the screen without
// task bars and docks) in pixels, empty when it cannot be read, and the DPI the system
// asks windows to use, 96 unless it says otherwise. On the UI thread.
struct Screen {
  int left = 0, top = 0, width = 0, height = 0;  // the work area
  int dpi = 96;
};
Screen PrimaryScreen();

}  // namespace norva::platform
