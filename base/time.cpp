#include "base/time.h"

#include <cstdlib>

#include <fmt/format.h>

namespace norva {

std::int64_t UnixNanos(WallClock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

std::string Rfc3339Local(WallClock::time_point t) {
  const LocalTime lt = ToLocalTime(t);
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", lt.year, lt.month, lt.day,
                                lt.hour, lt.minute, lt.second);
  if (lt.offsetSeconds == 0) return out + "Z";
  const int minutes = std::abs(lt.offsetSeconds) / 60;
  return out +
         fmt::format("{}{:02}:{:02}", lt.offsetSeconds < 0 ? '-' : '+', minutes / 60, minutes % 60);
}

}  // namespace norva
