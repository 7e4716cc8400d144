/*
 * Builds the texts of the details line from a row and its optional context. details_parts picks a
 * start time, asks the clock for the zone offset at it, and joins time_ago and date_time for it.
 * The other parts follow, each only when set. Day arithmetic uses floor division, so times before
 * 1970 fall on the right day.
 */
#include "picker/details_line.h"

#include <cstdio>

namespace quendrel {
namespace {

// Days since 1970-01-01 to a civil date, proleptic Gregorian (Howard Hinnant's algorithm).
void civil_from_days(std::int64_t days, std::int64_t& year, int& month, int& day) {
  days += 719468;
  // Floored for negative day counts by subtracting one less than the divisor first, so doe is
  // never negative.
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto doe = static_cast<std::int64_t>(days - era * 146097);
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = yoe + era * 400 + (month <= 2 ? 1 : 0);
}

// Rounds toward minus infinity: floor_div(-1, 86400) is -1, where plain division gives 0.
std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0); }

}  // namespace

std::string time_ago(std::int64_t ms) {
  // Truncates toward zero; a time after now gives s <= 0 and so reads "just now".
  const std::int64_t s = ms / 1000;
  if (s < 5) return "just now";
  if (s < 60) return std::to_string(s) + " s ago";
  if (s < 3600) return std::to_string(s / 60) + " min ago";
  // From 48 h on the text is whole days, so 48 h reads "2 days ago".
  if (s < 48 * 3600) return std::to_string(s / 3600) + " h ago";
  const std::int64_t days = s / 86400;
  return std::to_string(days) + " days ago";
}

std::string date_time(std::int64_t unix_seconds, std::int64_t offset_seconds) {
  const std::int64_t local = unix_seconds + offset_seconds;
  // A local time of -1 gives day -1 and second 86399, printed as 1969-12-31 23:59.
  const std::int64_t days = floor_div(local, 86400);
  const std::int64_t second_of_day = local - days * 86400;
  std::int64_t year = 0;
  int month = 0;
  int day = 0;
  civil_from_days(days, year, month, day);
  char text[48];
  std::snprintf(text, sizeof(text), "%04lld-%02d-%02d %02d:%02d", static_cast<long long>(year), month, day,
                static_cast<int>(second_of_day / 3600), static_cast<int>(second_of_day / 60 % 60));
  return text;
}

std::string duration_text(std::int64_t ms) {
  if (ms < 0) ms = 0;
  char text[48];
  if (ms < 1000) {
    std::snprintf(text, sizeof(text), "%lld ms", static_cast<long long>(ms));
  } else if (ms < 60000) {
    // Tenths are cut, not rounded: 2349 ms gives "2.3 s".
    std::snprintf(text, sizeof(text), "%lld.%lld s", static_cast<long long>(ms / 1000),
                  static_cast<long long>(ms % 1000 / 100));
  } else if (ms < 3600000) {
    std::snprintf(text, sizeof(text), "%lld min %lld s", static_cast<long long>(ms / 60000),
                  static_cast<long long>(ms % 60000 / 1000));
  } else {
    // For 7500000 ms this gives 2 h, and the 300000 ms left is 5 min, padded to "05".
    std::snprintf(text, sizeof(text), "%lld h %02lld min", static_cast<long long>(ms / 3600000),
                  static_cast<long long>(ms % 3600000 / 60000));
  }
  return text;
}

std::vector<std::string> details_parts(const SearchResult& row, const CommandDetails* details,
                                       const DetailsClock& clock) {
  std::vector<std::string> parts;
  std::optional<std::int64_t> start_ms;
  // The context's start in ms wins; a row timestamp is in seconds and counts only when positive.
  if (details != nullptr && details->start_ms) {
    start_ms = details->start_ms;
  } else if (row.ts > 0) {
    start_ms = row.ts * 1000;
  }
  if (start_ms) {
    const std::int64_t seconds = floor_div(*start_ms, 1000);
    // The offset is asked at the start's own second, so the date uses the zone's offset at that
    // time; a null function means UTC.
    const std::int64_t offset = clock.utc_offset != nullptr ? clock.utc_offset(seconds) : 0;
    parts.push_back(time_ago(clock.now_ms - *start_ms) + ", " + date_time(seconds, offset));
  }
  if (details != nullptr) {
    if (!details->cwd.empty()) parts.push_back(details->cwd);
    if (details->duration_ms) parts.push_back(duration_text(*details->duration_ms));
    if (details->exit_status) parts.push_back("exit " + std::to_string(*details->exit_status));
    if (!details->host.empty()) parts.push_back(details->host);
  }
  if (!row.source.empty()) parts.push_back(row.source);
  return parts;
}

}  // namespace quendrel
