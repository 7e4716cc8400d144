// What the search screen says about the selected command under the list: when it ran (how
// long ago, and the local date and time), where, how long it took, its exit status, the host
// and the source, each part only when it is known. Pure; thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "search/command_details.h"
#include "search/search_history.h"

namespace quendrel {

// The wall clock the parts are told against: now, and the local time zone's offset from UTC
// at an instant (null: UTC).
struct DetailsClock {
  std::int64_t now_ms = 0;
  std::int64_t (*utc_offset)(std::int64_t unix_seconds) = nullptr;
};

// The parts, in the order above; `details` is the row's context, null when it has none (its
// time is then the row's timestamp, when it has one).
std::vector<std::string> details_parts(const SearchResult& row, const CommandDetails* details,
                                       const DetailsClock& clock);

// "just now", "42 s ago", "5 min ago", "3 h ago", "2 days ago" for a time `ms` milliseconds
// before now (a time after now is "just now": clocks of two machines differ).
std::string time_ago(std::int64_t ms);
// "2026-12-17 14:02" for the Unix time `unix_seconds` shifted by `offset_seconds`.
std::string date_time(std::int64_t unix_seconds, std::int64_t offset_seconds);
// "350 ms", "2.3 s", "4 min 10 s", "2 h 05 min".
std::string duration_text(std::int64_t ms);

}  // namespace quendrel
