// The dashboard's page and its charting library, embedded into the service at build time.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace norva::service {

// Paths relative to the dashboard's root ("index.html", "vendor/uPlot.min.css") to their
// contents.
std::map<std::string, std::string_view> dashboardFS();

}  // namespace norva::service
