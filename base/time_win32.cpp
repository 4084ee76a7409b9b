#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "base/time.h"

namespace norva {

namespace {

// FILETIME counts 100-nanosecond intervals since 1601-01-01 00:00:00 UTC.
constexpr std::int64_t kTicksPerSecond = 10'000'000;
constexpr std::int64_t kFileTimeAtUnixEpoch = 116'444'736'000'000'000;

std::int64_t Ticks(const FILETIME& ft) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) |
                                   ft.dwLowDateTime);
}

}  // namespace

LocalTime ToLocalTime(WallClock::time_point t) {
  const std::int64_t ticks =
      static_cast<std::int64_t>(WallClock::to_time_t(t)) * kTicksPerSecond + kFileTimeAtUnixEpoch;
  const FILETIME utc_file = {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  SYSTEMTIME utc = {}, local = {};
  FILETIME local_file = utc_file;
  // The zone's rules for that date, summer time included; UTC when the system cannot tell.
  if (!FileTimeToSystemTime(&utc_file, &utc) ||
      !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local) ||
      !SystemTimeToFileTime(&local, &local_file)) {
    local = utc;
    local_file = utc_file;
  }
  const auto offset = static_cast<int>((Ticks(local_file) - ticks) / kTicksPerSecond);
  return {local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond, offset};
}

}  // namespace norva
