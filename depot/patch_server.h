// What the patch server publishes and receives, as paths relative to the patch base
// address. Every request to the server is built from these.
#pragma once

#include <string>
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

// `base` without its trailing "/" characters, then "/", then `rel` with every byte of its
// segments but the unreserved characters of RFC 3986 percent-encoded.
std::string JoinURL(std::string_view base, std::string_view rel);

}  // namespace norva::depot
