#include "platform/clock.h"

#include <windows.h>

#include <chrono>

namespace quendrel::platform {
namespace {

// FILETIME counts 100 ns from 1601-01-01; Unix time seconds from 1970-01-01.
constexpr std::int64_t FILETIME_PER_SECOND = 10000000;
constexpr std::int64_t UNIX_EPOCH_IN_FILETIME = 116444736000000000;

std::int64_t seconds_of(const SYSTEMTIME& time) {
  FILETIME file{};
  if (!::SystemTimeToFileTime(&time, &file)) return 0;
  const std::int64_t ticks = (static_cast<std::int64_t>(file.dwHighDateTime) << 32) | file.dwLowDateTime;
  return ticks / FILETIME_PER_SECOND;
}

}  // namespace

std::int64_t now_unix_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::int64_t utc_offset_seconds(std::int64_t unix_seconds) {
  const std::int64_t ticks = unix_seconds * FILETIME_PER_SECOND + UNIX_EPOCH_IN_FILETIME;
  if (ticks < 0) return 0;
  FILETIME file{static_cast<DWORD>(ticks & 0xFFFFFFFF), static_cast<DWORD>(ticks >> 32)};
  SYSTEMTIME utc{};
  SYSTEMTIME local{};
  if (!::FileTimeToSystemTime(&file, &utc) ||
      !::SystemTimeToTzSpecificLocalTime(/*lpTimeZoneInformation=*/nullptr, &utc, &local)) {
    return 0;
  }
  return seconds_of(local) - seconds_of(utc);
}

}  // namespace quendrel::platform
