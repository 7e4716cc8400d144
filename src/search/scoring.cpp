#include "search/scoring.h"

#include <algorithm>
#include <limits>

#include "search/byte_scan.h"

namespace quendrel {

namespace {

// A match must beat this to count at all; it also bounds how far away a match may lie.
constexpr std::int64_t NO_MATCH_YET = -10000;
constexpr std::int64_t EXACT_BONUS = 40;

// Value of a prefix match at distance `d` from the previous match (no previous match when
// `first`); an exact match adds EXACT_BONUS.
std::int64_t match_value(bool first, std::int64_t d) {
  if (first) return 60;
  if (d == 1) return 100;
  if (d >= 2) return 65 - 5 * d;
  return 40 + 5 * d;
}

}  // namespace

std::int32_t score_command(const std::vector<std::string>& query_tokens,
                           const std::vector<std::string>& command_tokens) {
  if (command_tokens.empty()) return UNMATCHED_SCORE;

  // 64-bit inside so that absurdly long queries or commands cannot overflow; the sum is
  // clamped into the 32-bit result.
  std::int64_t total = 0;
  std::int64_t previous = -1;
  for (const std::string& q : query_tokens) {
    std::int64_t best = NO_MATCH_YET;
    std::int64_t best_pos = -1;
    for (std::size_t i = 0; i < command_tokens.size(); ++i) {
      const std::string& token = command_tokens[i];
      if (!starts_with_bytes(token, q)) continue;
      const auto pos = static_cast<std::int64_t>(i);
      std::int64_t value = match_value(previous < 0, pos - previous);
      if (token.size() == q.size()) value += EXACT_BONUS;
      // Strictly greater: among equal values the earliest position wins.
      if (value > best) {
        best = value;
        best_pos = pos;
      }
    }
    if (best_pos < 0) return UNMATCHED_SCORE;
    total += best;
    previous = best_pos;
  }
  total = std::clamp<std::int64_t>(total, std::numeric_limits<std::int32_t>::min(),
                                   std::numeric_limits<std::int32_t>::max());
  return static_cast<std::int32_t>(total);
}

bool every_token_prefixes(const std::vector<std::string>& query_tokens,
                          const std::vector<std::string>& command_tokens) {
  return std::all_of(query_tokens.begin(), query_tokens.end(), [&](const std::string& q) {
    return std::any_of(command_tokens.begin(), command_tokens.end(),
                       [&](const std::string& t) { return starts_with_bytes(t, q); });
  });
}

}  // namespace quendrel
