// The states of the launcher's page, as the web model's `st` names them. The page knows
// each by this text.
#pragma once

#include <string_view>

namespace norva::launcher {

inline constexpr std::string_view kStareChecking = "checking";
inline constexpr std::string_view kStareVerifying = "verifying";
inline constexpr std::string_view kStareDownloading = "downloading";
inline constexpr std::string_view kStareDone = "done";
inline constexpr std::string_view kStareLaunching = "launching";
inline constexpr std::string_view kStareRunning = "running";
inline constexpr std::string_view kStareOffline = "offline";
inline constexpr std::string_view kStareUnsigned = "unsigned";
inline constexpr std::string_view kStareError = "error";

}  // namespace norva::launcher
