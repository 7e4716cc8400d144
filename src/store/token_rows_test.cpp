#include "store/token_rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "store/history_record.h"

namespace quendrel {
namespace {

using Key = std::tuple<std::string, std::int64_t, std::uint32_t>;  // token, id, pos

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

using Ids = std::vector<std::optional<std::int64_t>>;

// What the index must hold for `cmds`: every token of tokenize_command, cut to the indexed
// prefix, under its command's id and its position; in key order.
std::vector<Key> expected_rows(const std::vector<std::string>& cmds, const Ids& ids) {
  std::vector<Key> rows;
  std::vector<std::string> tokens;
  for (std::size_t c = 0; c < cmds.size(); ++c) {
    if (!ids[c]) continue;
    tokenize_command(cmds[c], tokens);
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      rows.emplace_back(tokens[i].substr(0, MAX_INDEXED_TOKEN), *ids[c], static_cast<std::uint32_t>(i));
    }
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

Ids ids_from(std::int64_t first, std::size_t count) {
  Ids ids;
  for (std::size_t i = 0; i < count; ++i) ids.push_back(first + static_cast<std::int64_t>(i));
  return ids;
}

std::vector<Key> placed(TokenRows& rows, const Ids& ids) {
  rows.place(ids);
  std::vector<Key> out;
  for (TokenRows::Cursor cursor(rows); !cursor.at_end(); cursor.next()) {
    const TokenRows::Row row = cursor.row();
    EXPECT_EQ(cursor.index(), out.size());
    out.emplace_back(std::string(row.token), row.id, row.pos);
  }
  return out;
}

TEST(TokenRows, GivesTheTokenizerRowsInKeyOrder) {
  std::mt19937 random(7);
  for (int round = 0; round < 50; ++round) {
    std::vector<std::string> cmds(1 + random() % 40);
    for (std::string& cmd : cmds) cmd = random_command(random);
    TokenRows rows;
    for (std::size_t c = 0; c < cmds.size(); ++c) rows.add(static_cast<std::uint32_t>(c), cmds[c]);
    // Some commands were not stored; the ids of the others need not start at 0.
    Ids ids = ids_from(1000 * round, cmds.size());
    for (auto& id : ids) {
      if (random() % 4 == 0) id.reset();
    }
    EXPECT_EQ(placed(rows, ids), expected_rows(cmds, ids)) << "round " << round;
  }
}

TEST(TokenRows, KeyOrderIsByteOrderWithShorterFirst) {
  TokenRows rows;
  rows.add(0, "b\xff a ab A \xc3\xa9 b");
  rows.add(1, "zz ab");
  rows.add(2, "only here");  // left out: a token all of whose rows go must not show
  const Ids ids = {5, 9, std::nullopt};
  const std::vector<Key> expected = {{"a", 5, 1},  {"a", 5, 3},     {"ab", 5, 2},         {"ab", 9, 1},
                                     {"b", 5, 5},  {"b\xff", 5, 0}, {"zz", 9, 0}, {"\xc3\xa9", 5, 4}};
  EXPECT_EQ(placed(rows, ids), expected);
}

TEST(TokenRows, ClearGivesAnEmptyBatch) {
  TokenRows rows;
  rows.add(0, "one two three");
  EXPECT_EQ(rows.rows(), 3u);
  rows.clear();
  EXPECT_EQ(rows.rows(), 0u);
  EXPECT_TRUE(TokenRows::Cursor(rows).at_end());
  rows.add(1, "again");
  EXPECT_EQ(placed(rows, {std::nullopt, 7}), (std::vector<Key>{{"again", 7, 0}}));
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
  // Ids that decrease against the record order would break the key order within a batch;
  // the tokenizer is given records in id order, as an import is.
  const Ids ids = ids_from(1, records.size());
  for (const bool threaded : {false, true}) {
    for (const std::size_t limit : {std::size_t{1}, std::size_t{37}, TokenRows::DEFAULT_MAX_ROWS}) {
      BatchTokenizer tokenizer(records, limit);
      if (threaded) {
        ASSERT_TRUE(tokenizer.start());
      }
      std::vector<Key> all;
      std::int64_t last_id = 0;  // greatest id of the earlier batches
      std::int64_t batch_last = 0;
      int batches = 0;
      while (std::unique_ptr<TokenRows> batch = tokenizer.next()) {
        ++batches;
        const std::vector<Key> rows = placed(*batch, ids);
        EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end()));
        if (limit > 1) {
          EXPECT_LT(rows.size(), limit + 60);
        }
        for (const Key& key : rows) EXPECT_GT(std::get<1>(key), last_id);
        for (const Key& key : rows) batch_last = std::max(batch_last, std::get<1>(key));
        last_id = batch_last;
        all.insert(all.end(), rows.begin(), rows.end());
      }
      EXPECT_EQ(tokenizer.next(), nullptr);
      std::sort(all.begin(), all.end());
      EXPECT_EQ(all, expected_rows(cmds, ids)) << "threaded " << threaded << " limit " << limit;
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
