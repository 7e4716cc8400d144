// Ranking of one command against the tokens of a query: how well and how closely the
// command's tokens match, in query order. Pure; safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quendrel {

// The score of a command with no tokens, or in which some query token matches nothing.
// Such commands still rank, after every matched one.
inline constexpr std::int32_t UNMATCHED_SCORE = -100000;

// Scores `command_tokens` against `query_tokens` (both as tokenize_command makes them).
// Each query token takes its best-valued command token that starts with it: exact matches
// beat prefixes, and a match right after the previous one beats one further on or behind.
// Higher is better; UNMATCHED_SCORE when a query token has no match or the command has no
// tokens.
std::int32_t score_command(const std::vector<std::string>& query_tokens,
                           const std::vector<std::string>& command_tokens);

// Whether every query token starts some command token: what the token index's prefix
// ranges find for a row.
bool every_token_prefixes(const std::vector<std::string>& query_tokens,
                          const std::vector<std::string>& command_tokens);

}  // namespace quendrel
