// The window shell of the web view: a native window hosting a browser control that shows
// a page, runs scripts in it, and calls native functions that the page invokes.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"

namespace norva::platform {

class WebShell {
 public:
  struct Options {
    bool debug = false;            // the browser's developer tools
    std::string user_data_folder;  // the browser control's profile folder
    std::string title;
    int width = 0, height = 0;  // pixels
  };

  // A bound function: gets the call's arguments as a JSON array text and returns its
  // result as JSON text (or an error text, which rejects the page's promise). Runs on the
  // UI thread and must return quickly.
  using Binding = std::function<Expected<std::string>(std::string_view args_json)>;

  virtual ~WebShell() = default;

  // The operations below that touch the window run on the UI thread only; `dispatch` may
  // be called from any thread.
  virtual void bind(std::string_view name, Binding fn) = 0;
  virtual void navigate(std::string_view url) = 0;
  virtual void eval(std::string_view script) = 0;
  virtual void dispatch(std::function<void()> fn) = 0;
  virtual void set_title(std::string_view title) = 0;
  virtual void minimize() = 0;
  // Moves the window with the mouse as if its caption were dragged.
  virtual void start_drag() = 0;
  // Asks the window to close (as Alt+F4 would).
  virtual void close() = 0;
  // Destroys the view; the message loop then ends.
  virtual void destroy() = 0;
  // Runs the message loop until the window is destroyed.
  virtual void run() = 0;
};

// Creates the shell's window on the calling (UI) thread; fails when no web view can be
// used here.
Expected<std::unique_ptr<WebShell>> CreateWebShell(const WebShell::Options& options);

// True when a web view runtime is installed and usable.
bool WebViewAvailable();

}  // namespace norva::platform
