/*
 * Finds the byte ranges a query matched in a command, by search mode. Simple and token searches
 * compare bytes with ASCII-only folding through starts_with_folded. The token search falls back to
 * the substring ranges when any query token prefixes no command token. Fuzzy ranges come from
 * FuzzyMatcher.
 */
#include "picker/match_highlight.h"

#include <algorithm>
#include <string>

#include "search/fuzzy_match.h"
#include "search/fuzzy_pattern.h"
#include "store/history_record.h"

namespace quendrel {
namespace {

bool starts_with_folded(std::string_view text, std::string_view prefix) {
  if (prefix.size() > text.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (lower_ascii(text[i]) != lower_ascii(prefix[i])) return false;
  }
  return true;
}

std::vector<ByteRange> substring_ranges(std::string_view cmd, std::string_view query,
                                        std::size_t scan_limit) {
  std::vector<ByteRange> ranges;
  const std::size_t last_start = std::min(cmd.size(), scan_limit);
  // After a match the scan jumps past it, so "aa" in "aaaa" gives two ranges, not three. Starts
  // stop at scan_limit, but a match may run beyond it.
  for (std::size_t i = 0; i < last_start && cmd.size() - i >= query.size();) {
    if (starts_with_folded(cmd.substr(i), query)) {
      ranges.push_back({i, i + query.size()});
      i += query.size();
    } else {
      ++i;
    }
  }
  return ranges;
}

std::vector<ByteRange> token_ranges(std::string_view cmd, std::string_view query,
                                    std::size_t scan_limit) {
  std::vector<std::string_view> query_tokens;
  for_each_token(query, [&](std::string_view token) { query_tokens.push_back(token); });
  // A query made only of separators has no tokens and is matched as a substring.
  if (query_tokens.empty()) return substring_ranges(cmd, query, scan_limit);
  std::size_t longest_query_token = 0;
  for (std::string_view q : query_tokens) longest_query_token = std::max(longest_query_token, q.size());

  std::vector<bool> found(query_tokens.size(), false);
  std::vector<ByteRange> ranges;
  // Only the visible beginning is tokenized: a 10 MB command costs no more than a short one.
  const std::string_view scanned = cmd.substr(0, std::min(cmd.size(), scan_limit));
  for_each_token(scanned, [&](std::string_view scanned_token) {
    // scanned is a prefix view of cmd, so the pointer difference is the token's offset in cmd.
    const std::size_t begin = static_cast<std::size_t>(scanned_token.data() - cmd.data());
    // The token may go on past the scanned part; a query token may need those bytes.
    std::size_t end = begin + scanned_token.size();
    // The token is extended at most to the longest query token's length: in "x status" with limit
    // 4, the scanned "st" grows to "status".
    while (end < cmd.size() && end < begin + longest_query_token &&
           !is_token_separator(static_cast<unsigned char>(cmd[end]))) {
      ++end;
    }
    const std::string_view token = cmd.substr(begin, end - begin);
    std::size_t longest = 0;
    for (std::size_t q = 0; q < query_tokens.size(); ++q) {
      if (starts_with_folded(token, query_tokens[q])) {
        found[q] = true;
        longest = std::max(longest, query_tokens[q].size());
      }
    }
    // Only the longest query token that prefixes this token is marked, so "s stat" on "status"
    // gives {0, 4}.
    if (longest > 0) ranges.push_back({begin, begin + longest});
  });
  // One unmatched query token sends the whole query to the substring search: "it st" in "git
  // status" gives {1, 6}.
  if (std::find(found.begin(), found.end(), false) != found.end()) {
    return substring_ranges(cmd, query, scan_limit);
  }
  return ranges;
}

}  // namespace

std::vector<ByteRange> match_ranges(std::string_view cmd, std::string_view query,
                                    SearchMode mode, std::size_t scan_limit) {
  if (query.empty()) return {};
  switch (mode) {
    case SearchMode::Simple: return substring_ranges(cmd, query, scan_limit);
    case SearchMode::Fuzzy: return FuzzyMatcher(parse_fuzzy_pattern(query)).ranges(cmd);
    case SearchMode::TokenIndex: break;
  }
  return token_ranges(cmd, query, scan_limit);
}

}  // namespace quendrel
