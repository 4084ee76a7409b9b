// The page's file tree, embedded into the executable at build time.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace norva::launcher {

// Paths relative to the page's root ("index.html", "img/bg.jpg") to their contents.
std::map<std::string, std::string_view> uiFS();

}  // namespace norva::launcher
