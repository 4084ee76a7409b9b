// The local UI server: serves the page's file tree on a loopback port under a random path
// prefix made anew at every start, so that only the view that is handed the address finds
// the page.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "base/error.h"

namespace norva::launcher {

// Starts serving `tree` (paths relative to the page root) for the life of the process and
// returns the page address: "http://127.0.0.1:PORT/<24 hex>/index.html".
Expected<std::string> servesteUI(std::map<std::string, std::string_view> tree);
// The same for the embedded tree.
Expected<std::string> servesteUI();

// The content type of a served file, by its extension.
std::string_view tipContinut(std::string_view path);

}  // namespace norva::launcher
