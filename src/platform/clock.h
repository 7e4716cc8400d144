// The wall clock as the search screen shows times: now, and how far the local time zone
// stands from UTC at a given instant (daylight saving included). Thread-safe.
#pragma once

#include <cstdint>

namespace quendrel::platform {

// Unix time in milliseconds.
std::int64_t now_unix_ms();

// Seconds to add to the Unix time `unix_seconds` to get the local wall-clock time then; 0
// when the system cannot tell.
std::int64_t utc_offset_seconds(std::int64_t unix_seconds);

}  // namespace quendrel::platform
