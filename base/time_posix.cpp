#include <time.h>

#include "base/time.h"

namespace norva {

LocalTime ToLocalTime(WallClock::time_point t) {
  const time_t secs = WallClock::to_time_t(t);
  struct tm tm {};
  localtime_r(&secs, &tm);
  return {tm.tm_year + 1900,
          tm.tm_mon + 1,
          tm.tm_mday,
          tm.tm_hour,
          tm.tm_min,
          tm.tm_sec,
          static_cast<int>(tm.tm_gmtoff)};
}

}  // namespace norva
