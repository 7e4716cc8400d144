#include "store/token_rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "store/history_record.h"

namespace quendrel {
namespace {

using Key = std::tuple<std::string, std::uint32_t, std::uint32_t>;  // token, command, pos

// Commands mixing what the tokenizer must get right: every separator, upper case, bytes
// above 0x7F, NUL, runs of separators, tokens longer than the indexed prefix.
std::string random_command(std::mt19937& random) {
  static const std::vector<std::string> pieces = {
      "git", "Git", "STATUS", "-", "--", " ", "  ", "\t", "/", "\\", "|", ";", ":", "=", "\"", "'",
      "(", ")", "\r", "\n", "a", "ab", "abc", "100%", "_x_", "\xff\xfe", "\xc3\xa9t\xc3\xa9", std::string(1, '\0'),
      std::string(300, 'L'), std::string(256, 'k'), "docker", "Docker", "run"};
  std::string cmd;
  const int n = static_cast<int>(random() % 12);
  for (int i = 0; i < n; ++i) cmd += pieces[random() % pieces.size()];
  return cmd;
}

// What the index must hold for `cmds`: every token of tokenize_command, cut to the indexed
// prefix, under its command number and position; in key order.
std::vector<Key> expected_rows(const std::vector<std::string>& cmds, std::uint32_t first_number = 0) {
  std::vector<Key> rows;
  std::vector<std::string> tokens;
  for (std::size_t c = 0; c < cmds.size(); ++c) {
    tokenize_command(cmds[c], tokens);
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      rows.emplace_back(tokens[i].substr(0, MAX_INDEXED_TOKEN), first_number + static_cast<std::uint32_t>(c),
                        static_cast<std::uint32_t>(i));
    }
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

std::vector<Key> drained(TokenRows& rows) {
  std::vector<Key> out;
  EXPECT_TRUE(rows.for_each([&](const TokenRows::Row& row) {
    out.emplace_back(std::string(row.token), row.command, row.pos);
    return true;
  }));
  return out;
}

TEST(TokenRows, GivesTheTokenizerRowsInKeyOrder) {
  std::mt19937 random(7);
  for (int round = 0; round < 50; ++round) {
    std::vector<std::string> cmds(1 + random() % 40);
    for (std::string& cmd : cmds) cmd = random_command(random);
    TokenRows rows;
    for (std::size_t c = 0; c < cmds.size(); ++c) rows.add(static_cast<std::uint32_t>(c), cmds[c]);
    const std::vector<Key> expected = expected_rows(cmds);
    EXPECT_EQ(rows.rows(), expected.size());
    EXPECT_EQ(drained(rows), expected) << "round " << round;
  }
}

TEST(TokenRows, KeyOrderIsByteOrderWithShorterFirst) {
  TokenRows rows;
  rows.add(5, "b\xff a ab A \xc3\xa9 b");
  rows.add(9, "ab");
  const std::vector<Key> expected = {{"a", 5, 1},     {"a", 5, 3},  {"ab", 5, 2}, {"ab", 9, 0},
                                     {"b", 5, 5},     {"b\xff", 5, 0}, {"\xc3\xa9", 5, 4}};
  EXPECT_EQ(drained(rows), expected);
}

TEST(TokenRows, EmitterCanStopAndClearGivesAnEmptyBatch) {
  TokenRows rows;
  rows.add(0, "one two three");
  int seen = 0;
  EXPECT_FALSE(rows.for_each([&](const TokenRows::Row&) { return ++seen < 2; }));
  EXPECT_EQ(seen, 2);
  rows.clear();
  EXPECT_EQ(rows.rows(), 0u);
  rows.add(1, "again");
  EXPECT_EQ(drained(rows), (std::vector<Key>{{"again", 1, 0}}));
}

TEST(TokenRows, FullAtTheRowLimit) {
  TokenRows rows(4);
  rows.add(0, "a b c");
  EXPECT_FALSE(rows.full());
  rows.add(1, "d");
  EXPECT_TRUE(rows.full());
}

// Batches from the tokenizer, on its thread or not, cover every record once, in order, each
// sorted and within the row limit (plus at most one command's rows).
TEST(BatchTokenizer, BatchesCoverEveryRecordInOrder) {
  std::mt19937 random(11);
  std::vector<HistoryRecord> records(700);
  std::vector<std::string> cmds;
  for (HistoryRecord& record : records) {
    record = make_record(1, random_command(random));
    cmds.push_back(record.cmd);
  }
  for (const bool threaded : {false, true}) {
    for (const std::size_t limit : {std::size_t{1}, std::size_t{37}, TokenRows::DEFAULT_MAX_ROWS}) {
      BatchTokenizer tokenizer(records, limit);
      if (threaded) {
        ASSERT_TRUE(tokenizer.start());
      }
      std::vector<Key> all;
      std::uint32_t next_command = 0;
      int batches = 0;
      while (std::unique_ptr<TokenRows> batch = tokenizer.next()) {
        ++batches;
        const std::vector<Key> rows = drained(*batch);
        EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end()));
        if (limit > 1) {
          EXPECT_LT(rows.size(), limit + 60);
        }
        for (const Key& key : rows) EXPECT_GE(std::get<1>(key), next_command);
        for (const Key& key : rows) next_command = std::max(next_command, std::get<1>(key));
        all.insert(all.end(), rows.begin(), rows.end());
      }
      EXPECT_EQ(tokenizer.next(), nullptr);
      std::sort(all.begin(), all.end());
      EXPECT_EQ(all, expected_rows(cmds)) << "threaded " << threaded << " limit " << limit;
      if (limit == TokenRows::DEFAULT_MAX_ROWS) {
        EXPECT_EQ(batches, 1);
      }
      if (limit == 37) {
        EXPECT_GT(batches, 10);
      }
    }
  }
}

TEST(BatchTokenizer, StopsWhenDroppedHalfWay) {
  std::vector<HistoryRecord> records(5000, make_record(0, "a b c d e f g h"));
  for (const bool take_one : {false, true}) {
    BatchTokenizer tokenizer(records, 100);
    ASSERT_TRUE(tokenizer.start());
    if (take_one) {
      EXPECT_NE(tokenizer.next(), nullptr);
    }
  }  // the destructor must end the thread although batches were left waiting
}

}  // namespace
}  // namespace quendrel
