// Imports checked against a model of what one insert per record, in order, stores: the
// many-row inserts, the sorted token batches and the second thread must give the same
// tables, ids included.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "store/history_store.h"
#include "store/token_rows.h"
#include "test_db.h"

namespace quendrel {
namespace {

using testing::exec;
using testing::ScratchDb;

struct HistoryRow {
  std::int64_t id;
  std::string source;
  std::int64_t ts;
  std::string cmd;
  std::int64_t cmd_hash;
  bool operator==(const HistoryRow&) const = default;
};
using TokenKey = std::tuple<std::string, std::int64_t, std::int64_t>;  // token, history id, pos

std::string text_column(sqlite3_stmt* stmt, int column) {
  const auto* bytes = reinterpret_cast<const char*>(::sqlite3_column_blob(stmt, column));
  return bytes == nullptr ? std::string() : std::string(bytes, static_cast<std::size_t>(::sqlite3_column_bytes(stmt, column)));
}

std::vector<HistoryRow> stored_history(sqlite3* db) {
  std::vector<HistoryRow> rows;
  sqlite3_stmt* stmt = nullptr;
  ::sqlite3_prepare_v2(db, "SELECT id, source, ts, cmd, cmd_hash FROM history ORDER BY id", -1, &stmt, nullptr);
  while (::sqlite3_step(stmt) == SQLITE_ROW) {
    rows.push_back({::sqlite3_column_int64(stmt, 0), text_column(stmt, 1), ::sqlite3_column_int64(stmt, 2),
                    text_column(stmt, 3), ::sqlite3_column_int64(stmt, 4)});
  }
  ::sqlite3_finalize(stmt);
  return rows;
}

std::vector<TokenKey> stored_tokens(sqlite3* db) {
  std::vector<TokenKey> rows;
  sqlite3_stmt* stmt = nullptr;
  ::sqlite3_prepare_v2(db, "SELECT token, history_id, pos FROM cmd_tokens", -1, &stmt, nullptr);
  while (::sqlite3_step(stmt) == SQLITE_ROW) {
    rows.emplace_back(text_column(stmt, 0), ::sqlite3_column_int64(stmt, 1), ::sqlite3_column_int64(stmt, 2));
  }
  ::sqlite3_finalize(stmt);
  std::sort(rows.begin(), rows.end());
  return rows;
}

// The token rows that the history rows call for.
std::vector<TokenKey> tokens_for(const std::vector<HistoryRow>& history) {
  std::vector<TokenKey> rows;
  std::vector<std::string> tokens;
  for (const HistoryRow& row : history) {
    tokenize_command(row.cmd, tokens);
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      rows.emplace_back(tokens[i].substr(0, MAX_INDEXED_TOKEN), row.id, static_cast<std::int64_t>(i));
    }
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

// One insert per record, in order: a new (source, ts, hash) takes the greatest id plus one.
class Model {
 public:
  std::size_t ingest(const std::string& source, const std::vector<HistoryRecord>& records) {
    std::size_t inserted = 0;
    for (const HistoryRecord& record : records) {
      if (!keys_.emplace(std::make_tuple(source, record.ts, record.cmd_hash), 0).second) continue;
      rows_.push_back({++last_id_, source, record.ts, record.cmd, record.cmd_hash});
      ++inserted;
    }
    return inserted;
  }
  const std::vector<HistoryRow>& rows() const { return rows_; }

 private:
  std::int64_t last_id_ = 0;
  std::map<std::tuple<std::string, std::int64_t, std::int64_t>, int> keys_;
  std::vector<HistoryRow> rows_;
};

std::string random_command(std::mt19937& random) {
  static const std::vector<std::string> pieces = {
      "git", "GIT", " status", " -m", " \"Fix: it\"", "'x'", " 100%", "_", "\\", " | grep", " --all", ";",
      "\xff\xff", "\xc3\xa9", std::string(1, '\0'), std::string(300, 'T'), " docker", " run", "=", "\t", "/tmp/",
      "(a)", " make", " -j8"};
  std::string cmd;
  const int n = 1 + static_cast<int>(random() % 6);
  for (int i = 0; i < n; ++i) cmd += pieces[random() % pieces.size()];
  return cmd;
}

// A batch with repeats: the same command at the same time (ignored), the same command at
// another time (kept), plain-file records without a time.
std::vector<HistoryRecord> random_batch(std::mt19937& random, std::size_t size, std::int64_t first_ts) {
  std::vector<HistoryRecord> batch;
  std::int64_t ts = first_ts;
  for (std::size_t i = 0; i < size; ++i) {
    const unsigned kind = random() % 10;
    if (kind < 2 && !batch.empty()) {
      batch.push_back(batch[random() % batch.size()]);
    } else if (kind < 4 && !batch.empty()) {
      batch.push_back(make_record(ts++, batch[random() % batch.size()].cmd));
    } else {
      batch.push_back(make_record(kind == 4 ? 0 : ts++, random_command(random)));
    }
  }
  return batch;
}

TEST(BulkIngest, SameTablesAsOneInsertPerRecord) {
  std::mt19937 random(2024);
  ScratchDb scratch;
  HistoryStore& store = scratch.store();
  Model model;

  const std::vector<HistoryRecord> small = random_batch(random, 45, 1000);  // one full group and a tail
  const std::vector<HistoryRecord> large = random_batch(random, 30000, 5000);  // the second thread
  std::vector<HistoryRecord> reread;  // half stored already, interleaved: groups that go in only in part
  const std::vector<HistoryRecord> fresh = random_batch(random, 200, 900000);
  for (std::size_t i = 0; i < fresh.size(); ++i) {
    reread.push_back(large[(i * 97) % large.size()]);
    reread.push_back(fresh[i]);
  }
  const std::vector<std::pair<std::string, std::vector<HistoryRecord>>> passes = {
      {"bash", small}, {"zsh", large}, {"bash", large}, {"zsh", reread}, {"zsh", reread}, {"plain", {small[3]}}};
  for (const auto& [source, batch] : passes) {
    const std::size_t expected = model.ingest(source, batch);
    ASSERT_EQ(store.ingest_records(source, batch, store.load_anchor(source)), expected) << source;
  }
  const std::vector<HistoryRow> history = stored_history(scratch.db());
  ASSERT_EQ(history.size(), model.rows().size());
  EXPECT_TRUE(history == model.rows());
  EXPECT_TRUE(stored_tokens(scratch.db()) == tokens_for(model.rows()));
}

// Near the top of the id range SQLite picks new ids at random: each row must still get the
// tokens of its own command.
TEST(BulkIngest, IdsNearTheTopOfTheRange) {
  std::mt19937 random(5);
  ScratchDb scratch;
  ASSERT_TRUE(exec(scratch.db(),
                   "INSERT INTO history (id, source, ts, cmd, cmd_hash) VALUES (9223372036854775800, 'seed', 0, 'x', 0)"));
  const std::vector<HistoryRecord> batch = random_batch(random, 100, 1);
  Model model;
  const std::size_t expected = model.ingest("bash", batch);
  ASSERT_EQ(scratch.store().ingest_records("bash", batch, {}), expected);

  std::vector<HistoryRow> history = stored_history(scratch.db());
  ASSERT_EQ(history.size(), expected + 1);
  // The seed row was written without tokens.
  history.erase(std::remove_if(history.begin(), history.end(), [](const HistoryRow& row) { return row.source == "seed"; }),
                history.end());
  EXPECT_TRUE(stored_tokens(scratch.db()) == tokens_for(history));
  auto without_ids = [](std::vector<HistoryRow> rows) {
    for (HistoryRow& row : rows) row.id = 0;
    std::sort(rows.begin(), rows.end(), [](const HistoryRow& a, const HistoryRow& b) {
      return std::tie(a.ts, a.cmd_hash) < std::tie(b.ts, b.cmd_hash);
    });
    return rows;
  };
  EXPECT_TRUE(without_ids(history) == without_ids(model.rows()));
}

// A refused row inside a many-row group, or a refused token row inside a many-row token
// insert, fails the whole pass with nothing stored.
TEST(BulkIngest, RefusedRowInAGroupStoresNothing) {
  std::mt19937 random(9);
  for (const char* table : {"history", "cmd_tokens"}) {
    SCOPED_TRACE(table);
    ScratchDb scratch;
    HistoryStore& store = scratch.store();
    ASSERT_EQ(store.ingest_records("bash", {make_record(1, "first")}, {}), 1u);
    ASSERT_TRUE(exec(scratch.db(), std::string("CREATE TRIGGER refuse BEFORE INSERT ON ") + table + " WHEN NEW." +
                                       (table == std::string("history") ? "cmd" : "token") +
                                       " = 'boom' BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
    std::vector<HistoryRecord> batch = random_batch(random, 25000, 10);
    batch[20].cmd = "boom";
    batch[20].cmd_hash = command_hash(batch[20].ts, batch[20].cmd);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(store.ingest_records("bash", batch, store.load_anchor("bash")), 0u);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(stored_history(scratch.db()).size(), 1u);
    EXPECT_EQ(stored_tokens(scratch.db()).size(), 1u);
    EXPECT_EQ(store.load_anchor("bash"), (std::vector<std::int64_t>{command_hash(1, "first")}));
  }
}

}  // namespace
}  // namespace quendrel

namespace quendrel {
namespace {

// The feed that token rows are written through is empty outside a write, and a database
// file cannot reach it from its schema (a view or trigger run by some other statement).
TEST(BulkIngest, TokenFeedIsNotReachableFromTheSchema) {
  ScratchDb scratch;
  EXPECT_EQ(testing::query_int(scratch.db(), "SELECT COUNT(*) FROM quendrel_token_feed"), 0);
  ASSERT_TRUE(exec(scratch.db(), "CREATE VIEW leak AS SELECT token FROM quendrel_token_feed"));
  sqlite3_stmt* stmt = nullptr;
  EXPECT_NE(::sqlite3_prepare_v2(scratch.db(), "SELECT * FROM leak", -1, &stmt, nullptr), SQLITE_OK);
  ::sqlite3_finalize(stmt);
  EXPECT_EQ(scratch.store().ingest_records("bash", {make_record(1, "still works")}, {}), 1u);
}

}  // namespace
}  // namespace quendrel
