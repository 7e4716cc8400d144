/*
 * Checks the ranges each search mode marks, and that only the given beginning of a command is
 * searched.
 */
#include "picker/match_highlight.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quendrel {
namespace {

TEST(MatchHighlight, FindsWhatTheSearchMatched) {
  struct Case {
    const char* name;
    std::string cmd;
    std::string query;
    SearchMode mode;
    std::vector<ByteRange> ranges;
  };
  // Short aliases keep each table row on one line.
  const SearchMode S = SearchMode::Simple;
  const SearchMode T = SearchMode::TokenIndex;
  const SearchMode F = SearchMode::Fuzzy;
  // Token cases mark a token's prefix up to the longest query token that fits it. Fuzzy cases span
  // whole multi-byte characters, as the two bytes at {8, 10}.
  const std::vector<Case> cases = {
      {"empty query", "git status", "", S, {}},
      {"every occurrence", "git status --stat", "st", S, {{4, 6}, {13, 15}}},
      {"occurrences do not overlap", "aaaa", "aa", S, {{0, 2}, {2, 4}}},
      {"ASCII case folded", "Git STATUS", "git st", S, {{0, 6}}},
      {"UTF-8 bytes matched as they are", "echo h\xc3\xa9llo w\xc3\xb6rld", "w\xc3\xb6", S, {{12, 15}}},
      {"non-ASCII is not case folded", "\xc3\x96l", "\xc3\xb6", S, {}},
      {"no match", "ls", "git", S, {}},
      {"token prefixes", "git status --stat", "git st", T, {{0, 3}, {4, 6}, {13, 15}}},
      {"the longest query token wins in a token", "status", "s stat", T, {{0, 4}}},
      {"token prefixes fold ASCII", "GIT Status", "git st", T, {{0, 3}, {4, 6}}},
      {"a token in the middle of a word is no prefix", "git status", "it st", T, {{1, 6}}},
      {"a query of separators only matches as a substring", "ls -- x", "--", T, {{3, 5}}},
      {"non-ASCII tokens", "cat na\xc3\xafve.txt", "na\xc3\xaf", T, {{4, 8}}},
      {"fuzzy: the characters that gave the rank", "git commit -am x", "gcam", F, {{0, 1}, {4, 5}, {12, 14}}},
      {"fuzzy: a term found as written is underlined whole", "make test", "'est mk", F, {{0, 1}, {2, 3}, {6, 9}}},
      {"fuzzy: nothing for a command it does not match", "ls", "gcam", F, {}},
      {"fuzzy: whole characters beyond ASCII", "echo CAF\xc3\x89", "c\xc3\xa9", F, {{5, 6}, {8, 10}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A limit of 1000 exceeds every command here, so no case is cut.
    EXPECT_EQ(match_ranges(c.cmd, c.query, c.mode, 1000), c.ranges);
  }
}

TEST(MatchHighlight, LooksOnlyAtTheBeginningItIsGiven) {
  // "status" starts at byte 1006, past the limit of 100, so neither mode marks it.
  const std::string cmd = "echo " + std::string(1000, 'x') + " status";
  EXPECT_EQ(match_ranges(cmd, "st", SearchMode::Simple, 100), (std::vector<ByteRange>{}));
  EXPECT_EQ(match_ranges(cmd, "st", SearchMode::TokenIndex, 100), (std::vector<ByteRange>{}));
  // A match that starts inside the limit is whole, even when it runs past it.
  EXPECT_EQ(match_ranges("xxstatus", "status", SearchMode::Simple, 3),
            (std::vector<ByteRange>{{2, 8}}));
  // With limit 4 the scan covers "x st". The token starting at 2 is extended to the query's six
  // bytes, so the range reaches 8.
  EXPECT_EQ(match_ranges("x status", "status", SearchMode::TokenIndex, 4),
            (std::vector<ByteRange>{{2, 8}}));
}

}  // namespace
}  // namespace quendrel
