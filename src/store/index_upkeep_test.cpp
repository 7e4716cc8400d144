// The indexes filled in steps: the latest timestamp of each command text and the word index
// of a history stored without one.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "store/history_store.h"
#include "store/statement.h"
#include "test_db.h"

namespace quendrel {
namespace {

using testing::exec;
using testing::query_int;
using testing::query_rows;
using testing::ScratchDb;

// What the table must hold: each text's greatest timestamp over all its rows, by text hash.
std::map<std::int64_t, std::int64_t> truth(ScratchDb& scratch) {
  std::map<std::int64_t, std::int64_t> out;
  for (const testing::Row& row : query_rows(scratch.db(), "SELECT cmd, MAX(ts) FROM history GROUP BY cmd")) {
    out[command_text_hash(*row[0])] = std::stoll(*row[1]);
  }
  return out;
}

std::map<std::int64_t, std::int64_t> stored(ScratchDb& scratch) {
  std::map<std::int64_t, std::int64_t> out;
  for (const testing::Row& row : query_rows(scratch.db(), "SELECT text_hash, ts FROM text_latest")) {
    out[std::stoll(*row[0])] = std::stoll(*row[1]);
  }
  return out;
}

std::int64_t progress(ScratchDb& scratch, const char* name) {
  return query_int(scratch.db(), std::string("SELECT IFNULL((SELECT done_to FROM index_progress WHERE name = '") +
                                     name + "'), -1)");
}

// Texts repeated across sources and steps, with their greatest timestamp on an older row.
void fill(HistoryStore& store, int from, int to) {
  std::vector<HistoryRecord> bash, plain;
  for (int i = from; i < to; ++i) {
    bash.push_back(make_record(1000 + i, "make target-" + std::to_string(i % 17)));
    plain.push_back(make_record(0, "git status " + std::to_string(i % 5)));
  }
  ASSERT_EQ(store.ingest_records("bash", bash, {}), bash.size());
  store.ingest_records("plain", plain, {});
}

TEST(IndexUpkeep, LatestTimestampsAreFilledStepByStepAndKeptUpToDate) {
  ScratchDb scratch;
  HistoryStore& store = scratch.store();
  store.set_index_step_rows(7);
  fill(store, 0, 60);
  const std::int64_t newest = query_int(scratch.db(), "SELECT MAX(id) FROM history");
  EXPECT_EQ(progress(scratch, "text_latest"), -1);

  // A cancel between steps keeps the steps done; the next call goes on from there.
  const std::atomic<bool> cancel{true};
  EXPECT_FALSE(store.build_indexes(&cancel));
  EXPECT_TRUE(store.build_indexes());
  EXPECT_EQ(stored(scratch), truth(scratch));
  EXPECT_EQ(progress(scratch, "text_latest"), newest);

  // New rows, and a text whose newest row is not its latest.
  fill(store, 60, 75);
  ASSERT_EQ(store.ingest_records("zsh", {make_record(5, "make target-3")}, {}), 1u);
  EXPECT_TRUE(store.build_indexes());
  EXPECT_EQ(stored(scratch), truth(scratch));

  // A deleted text takes its entry along. Deleting the newest rows hands their ids to the
  // next rows stored, which must be indexed all the same.
  ASSERT_TRUE(store.forget_command("make target-3"));
  ASSERT_TRUE(store.forget_command("git status 4"));
  EXPECT_EQ(stored(scratch), truth(scratch));
  ASSERT_EQ(store.ingest_records("bash", {make_record(9999, "rebuilt after a deletion")}, {}), 1u);
  EXPECT_TRUE(store.build_indexes());
  EXPECT_EQ(stored(scratch), truth(scratch));
}

TEST(IndexUpkeep, AnOlderDatabasesIndexOfTextsIsDropped) {
  ScratchDb scratch;
  fill(scratch.store(), 0, 10);
  ASSERT_TRUE(exec(scratch.db(), "CREATE INDEX history_cmd_ts ON history (cmd, ts)"));
  EXPECT_TRUE(scratch.store().build_indexes());
  EXPECT_EQ(query_int(scratch.db(), "SELECT COUNT(*) FROM sqlite_master WHERE name = 'history_cmd_ts'"), 0);
  EXPECT_EQ(stored(scratch), truth(scratch));
}

// A word index filled in steps counts as absent until it is whole, whatever rows are stored
// with their tokens meanwhile, and ends with every row's tokens once.
TEST(IndexUpkeep, AWordIndexBeingFilledIsNotReadyUntilWhole) {
  ScratchDb scratch;
  HistoryStore& store = scratch.store();
  store.set_index_step_rows(4);
  const auto ready = [&] {
    Statement statement = Statement::prepare(scratch.connection(), "word_index_ready");
    return statement && statement.step() == Step::Row ? statement.column_int64(0) : -1;
  };
  EXPECT_TRUE(store.begin_token_backfill());  // nothing stored: nothing to fill
  EXPECT_EQ(progress(scratch, "tokens"), -1);
  fill(store, 0, 10);
  ASSERT_TRUE(exec(scratch.db(), "DELETE FROM cmd_tokens"));

  ASSERT_TRUE(store.begin_token_backfill());
  EXPECT_EQ(progress(scratch, "tokens"), 0);
  const std::atomic<bool> cancel{true};
  EXPECT_FALSE(store.build_indexes(&cancel));
  fill(store, 10, 12);  // stored with their tokens while the fill goes on
  EXPECT_EQ(ready(), 0);
  EXPECT_TRUE(store.build_indexes());
  EXPECT_EQ(ready(), 1);
  EXPECT_EQ(progress(scratch, "tokens"), -1);
  EXPECT_EQ(query_int(scratch.db(), "SELECT COUNT(*) FROM cmd_tokens"), 3 * query_int(scratch.db(), "SELECT COUNT(*) FROM history"));
  EXPECT_EQ(query_int(scratch.db(), "SELECT COUNT(*) FROM history h WHERE (SELECT COUNT(*) FROM cmd_tokens t "
                                    "WHERE t.history_id = h.id) != 3"),
            0);
}

}  // namespace
}  // namespace quendrel
