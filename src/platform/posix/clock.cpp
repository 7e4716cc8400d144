/*
 * Wall-clock time as Unix milliseconds, and the local zone's offset from UTC at a given instant.
 */
#include "platform/clock.h"

#include <chrono>
#include <ctime>

namespace quendrel::platform {

std::int64_t now_unix_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// tm_gmtoff counts seconds east of UTC, daylight saving included, so UTC+2 gives 7200. A failed
// conversion counts as 0.
std::int64_t utc_offset_seconds(std::int64_t unix_seconds) {
  const auto t = static_cast<std::time_t>(unix_seconds);
  std::tm local{};
  if (::localtime_r(&t, &local) == nullptr) return 0;
  return local.tm_gmtoff;
}

}  // namespace quendrel::platform
