#include "search/scoring.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/history_record.h"

namespace quendrel {
namespace {

std::vector<std::string> tokens(const std::string& text) {
  std::vector<std::string> out;
  tokenize_command(text, out);
  return out;
}

std::int32_t score(const std::string& query, const std::string& command) {
  return score_command(tokens(query), tokens(command));
}

// "a", `gap` filler tokens, then "b".
std::string a_then_b(int gap) {
  std::string command = "a ";
  for (int i = 0; i < gap; ++i) command += "x ";
  return command + "b";
}

TEST(ScoreCommand, Values) {
  struct Case {
    const char* query;
    const char* command;
    std::int32_t score;
  };
  const Case cases[] = {
      {"git st", "git status", 200},          // exact first, prefix right after
      {"git st", "git log --stat", 155},      // prefix two positions on: 65 - 10
      {"status git", "git status", 175},      // exact one position back: 80 - 5
      {"git status", "git status", 240},      // exact, exact right after
      {"git stat", "git log stat", 195},      // exact two positions on: 105 - 10
      {"st git", "git status", 135},          // prefix first, exact one back
      {"git git", "git commit git", 195},     // the later git beats reusing the same one
      {"GIT", "Git", 100},                    // both sides lower-cased by the tokenizer
      {"xa y", "xa q xa y", 190},             // equal first matches: the earliest is taken
      {"g", "git", 60},
  };
  for (const Case& c : cases)
    EXPECT_EQ(score(c.query, c.command), c.score) << c.query << " / " << c.command;
}

TEST(ScoreCommand, UnmatchedCommands) {
  struct Case {
    const char* query;
    std::string command;
  };
  const Case cases[] = {
      {"git", ""},
      {"git", " -- / | "},           // separators only: no tokens
      {"git x", "git status"},       // a query token with no match
      {"status", "stat"},            // a command token shorter than the query token
      {"git", "agit"},               // matches start at the token's first byte
      // Too far away to count: 105 - 5 * 2101 is not above the floor of -10000.
      {"a b", a_then_b(2100)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(score(c.query, c.command), UNMATCHED_SCORE) << c.query << " / " << c.command;
}

TEST(ScoreCommand, FarMatchesJustInsideTheFloorStillCount) {
  // b sits at position 2001: 105 - 5 * 2001 = -9900.
  EXPECT_EQ(score("a b", a_then_b(2000)), 100 - 9900);
}

// Ranking as the user sees it: for each query the first command outranks the second.
TEST(ScoreCommand, Preferences) {
  struct Case {
    const char* query;
    const char* better;
    const char* worse;
  };
  const Case cases[] = {
      {"git st", "git status", "git log --stat"},
      {"git log", "git log", "git logs"},                    // exact beats prefix
      {"docker run", "docker run x", "docker compose run"},  // adjacent beats distant
      {"cargo build", "cargo build", "build cargo"},         // query order beats reversed
      {"mak", "make", "cmake"},                              // a prefix match beats none
  };
  for (const Case& c : cases)
    EXPECT_GT(score(c.query, c.better), score(c.query, c.worse))
        << c.query << ": " << c.better << " vs " << c.worse;
}

}  // namespace
}  // namespace quendrel
