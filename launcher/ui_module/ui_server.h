// The local UI server: serves the page's file tree on a loopback port under a random path
// prefix made anew at every start, so that only the view that is handed the address finds
// the page.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include "base/error.h"

namespace norva::launcher {

// Limits that keep a few stalled or hostile local connections from starving the view.
struct optiuniServerUI {
  // How long a connection may take to send a whole request head, counted from its opening
  // or from the end of the answer before; a connection past it is closed.
  std::chrono::milliseconds timpAntete{std::chrono::seconds(5)};
  // How long writing one answer may take before the connection is closed.
  std::chrono::milliseconds timpRaspuns{std::chrono::seconds(10)};
  // Connections held at once. One more closes the connection that has waited longest for
  // its request head (an idle or slow one), or is itself closed when every held connection
  // is being answered.
  std::size_t conexiuni = 32;
  // A request head larger than this closes the connection.
  std::size_t marimeAntete = 16 * 1024;
  // Before accepting again once the process ran out of descriptors or buffers.
  std::chrono::milliseconds pauzaAcceptare{std::chrono::milliseconds(100)};
};

// Starts serving `tree` (paths relative to the page root) for the life of the process and
// returns the page address: "http://127.0.0.1:PORT/<24 hex>/index.html". Only GET and HEAD
// requests whose Host is exactly "127.0.0.1:PORT" and whose path is under the prefix find a
// file; every other request is answered 404. The port is this process's alone: no other
// socket can bind it while the server listens.
Expected<std::string> servesteUI(std::map<std::string, std::string_view> tree,
                                 const optiuniServerUI& o = {});
// The same for the embedded tree.
Expected<std::string> servesteUI();

// The content type of a served file, by its extension.
std::string_view tipContinut(std::string_view path);

}  // namespace norva::launcher
