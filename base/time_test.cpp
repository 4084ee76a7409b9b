#include "base/time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace norva {
namespace {

class ZoneGuard {
 public:
  explicit ZoneGuard(const char* tz) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ZoneGuard() {
    if (old_.empty()) {
      unsetenv("TZ");
    } else {
      setenv("TZ", old_.c_str(), 1);
    }
    tzset();
  }

 private:
  std::string old_;
};

TEST(Time, Rfc3339LocalCarriesTheZoneOffset) {
  const auto t = WallClock::from_time_t(1'714'572'189);  // 2024-05-01 14:03:09 UTC
  {
    ZoneGuard zone("UTC0");
    EXPECT_EQ(Rfc3339Local(t), "2024-05-01T14:03:09Z");
  }
  {
    ZoneGuard zone("XST-2");
    EXPECT_EQ(Rfc3339Local(t), "2024-05-01T16:03:09+02:00");
  }
  {
    ZoneGuard zone("XST+3:30");
    EXPECT_EQ(Rfc3339Local(t), "2024-05-01T10:33:09-03:30");
  }
  EXPECT_EQ(UnixNanos(WallClock::from_time_t(2)), 2'000'000'000);
}

}  // namespace
}  // namespace norva
