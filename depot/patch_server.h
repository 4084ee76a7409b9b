// What the patch server publishes and receives, as paths relative to the patch base
// address. Every request to the server is built from these, with net::JoinURL.
#pragma once

#include <string_view>

namespace norva::depot {

inline constexpr std::string_view kLatestPath = "latest.json";  // GET: the signed pointer
inline constexpr std::string_view kChunksFolder = "chunks";     // GET: chunk objects
inline constexpr std::string_view kStatusPath = "status";       // GET: the status document
inline constexpr std::string_view kReportPath = "report";       // POST: progress reports
inline constexpr std::string_view kCrashPath = "crash";         // POST: crash reports

// The base address derived from a game server host: http://HOST:30200/v2.
inline constexpr int kPatchPort = 30200;
inline constexpr std::string_view kPatchPathPrefix = "/v2";

}  // namespace norva::depot
