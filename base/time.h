// Wall-clock helpers. Intervals use norva::Clock (monotonic) from base/context.h.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace norva {

using WallClock = std::chrono::system_clock;

// Nanoseconds since 1970-01-01 00:00:00 UTC.
std::int64_t UnixNanos(WallClock::time_point t);

// Local time in RFC 3339 form to the second with the zone offset ("2024-05-01T14:03:09+02:00",
// or "...Z" when the local zone is UTC).
std::string Rfc3339Local(WallClock::time_point t);

// Offset of the local zone from UTC at `t`, in seconds east of Greenwich, and the local
// broken-down time (platform part).
struct LocalTime {
  int year, month, day, hour, minute, second;
  int offsetSeconds;
};
LocalTime ToLocalTime(WallClock::time_point t);

}  // namespace norva
