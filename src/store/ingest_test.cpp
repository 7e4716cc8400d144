#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "store/history_store.h"
#include "test_db.h"

namespace quendrel {
namespace {

using namespace std::string_literals;
using testing::anchor_of;
using testing::exec;
using testing::history_rows;
using testing::query_int;
using testing::ScratchDb;
using testing::StoredRow;
using testing::tokens_of;

std::vector<HistoryRecord> records(std::initializer_list<const char*> cmds, std::int64_t first_ts = 100) {
  std::vector<HistoryRecord> out;
  std::int64_t ts = first_ts;
  for (const char* cmd : cmds) out.push_back(make_record(ts++, cmd));
  return out;
}

std::int64_t count(sqlite3* db, const char* table) {
  return query_int(db, std::string("SELECT COUNT(*) FROM ") + table);
}

TEST(Ingest, StoresRowsTokensAndAnchor) {
  ScratchDb scratch;
  HistoryStore& store = scratch.store();
  const auto batch = records({"git status", "Git Commit -m \"Fix: x\"", "echo echo", "--"});

  EXPECT_EQ(store.ingest_records("bash", batch, {}), 4u);

  const std::vector<StoredRow> expected = {
      {"bash", 100, "git status", batch[0].cmd_hash},
      {"bash", 101, "Git Commit -m \"Fix: x\"", batch[1].cmd_hash},
      {"bash", 102, "echo echo", batch[2].cmd_hash},
      {"bash", 103, "--", batch[3].cmd_hash},  // stored although it has no tokens
  };
  EXPECT_EQ(history_rows(scratch.db()), expected);
  EXPECT_EQ(tokens_of(scratch.db(), 1), (std::vector<std::string>{"git", "status"}));
  EXPECT_EQ(tokens_of(scratch.db(), 2), (std::vector<std::string>{"git", "commit", "m", "fix", "x"}));
  EXPECT_EQ(tokens_of(scratch.db(), 3), (std::vector<std::string>{"echo", "echo"}));
  EXPECT_EQ(query_int(scratch.db(), "SELECT COUNT(*) FROM cmd_tokens WHERE history_id = 4"), 0);
  EXPECT_EQ(query_int(scratch.db(), "SELECT COUNT(*) FROM cmd_tokens WHERE token = 'echo' AND history_id = 3 "
                                    "AND pos IN (0, 1)"),
            2);

  const std::vector<std::int64_t> anchor = {batch[3].cmd_hash, batch[2].cmd_hash, batch[1].cmd_hash};
  EXPECT_EQ(anchor_of(scratch.db(), "bash"), anchor);
  EXPECT_EQ(store.load_anchor("bash"), anchor);
  EXPECT_TRUE(store.load_anchor("zsh").empty());
}

TEST(Ingest, DuplicatesAreIgnoredButEnterTheAnchor) {
  ScratchDb scratch;
  HistoryStore& store = scratch.store();
  const auto first = records({"make", "make test"});
  ASSERT_EQ(store.ingest_records("bash", first, {}), 2u);
  const auto tokens_before = count(scratch.db(), "cmd_tokens");

  // The same occurrence read again, plus one new command.
  const std::vector<HistoryRecord> again = {first[1], make_record(102, "ls")};
  EXPECT_EQ(store.ingest_records("bash", again, store.load_anchor("bash")), 1u);
  EXPECT_EQ(count(scratch.db(), "history"), 3);
  EXPECT_EQ(count(scratch.db(), "cmd_tokens"), tokens_before + 1);
  EXPECT_EQ(store.load_anchor("bash"),
            (std::vector<std::int64_t>{again[1].cmd_hash, first[1].cmd_hash, first[1].cmd_hash}));

  // Nothing new at all: no rows, yet the anchor still describes what was read.
  EXPECT_EQ(store.ingest_records("bash", {first[0]}, {}), 0u);
  EXPECT_EQ(store.load_anchor("bash"), std::vector<std::int64_t>{first[0].cmd_hash});

  // The same text at another time, or in another source, is another occurrence.
  EXPECT_EQ(store.ingest_records("bash", {make_record(999, "make")}, {}), 1u);
  EXPECT_EQ(store.ingest_records("zsh", {first[0]}, {}), 1u);
  EXPECT_EQ(count(scratch.db(), "history"), 5);
}

TEST(Ingest, NewAnchorTakesRecordsNewestFirstThenTheOldAnchor) {
  const std::vector<std::int64_t> old3 = {-1, -2, -3};
  struct Case {
    const char* what;
    std::size_t new_records;
    std::vector<std::int64_t> old_anchor;
    std::vector<std::size_t> from_records;  // indexes into the batch, then old anchor entries
    std::vector<std::int64_t> from_old;
  };
  const Case cases[] = {
      {"one new over an old anchor of three", 1, old3, {0}, {-1, -2}},
      {"two new over an old anchor of three", 2, old3, {1, 0}, {-1}},
      {"five new", 5, old3, {4, 3, 2}, {}},
      {"one new over a short old anchor", 1, {-7}, {0}, {-7}},
      {"first read of a source", 2, {}, {1, 0}, {}},
  };
  for (const Case& c : cases) {
    ScratchDb scratch;
    std::vector<HistoryRecord> batch;
    for (std::size_t i = 0; i < c.new_records; ++i) batch.push_back(make_record(10 + static_cast<std::int64_t>(i), "cmd " + std::to_string(i)));
    ASSERT_EQ(scratch.store().ingest_records("src", batch, c.old_anchor), c.new_records) << c.what;
    std::vector<std::int64_t> expected;
    for (std::size_t i : c.from_records) expected.push_back(batch[i].cmd_hash);
    expected.insert(expected.end(), c.from_old.begin(), c.from_old.end());
    EXPECT_EQ(scratch.store().load_anchor("src"), expected) << c.what;
  }
}

TEST(Ingest, EmptyBatchChangesNothing) {
  ScratchDb scratch;
  ASSERT_EQ(scratch.store().ingest_records("src", records({"a"}), {}), 1u);
  const auto anchor = scratch.store().load_anchor("src");
  EXPECT_EQ(scratch.store().ingest_records("src", {}, {-5}), 0u);
  EXPECT_EQ(scratch.store().load_anchor("src"), anchor);
}

// State of every table, to show that a failed ingest left nothing behind.
struct Snapshot {
  std::vector<StoredRow> history;
  std::int64_t tokens;
  std::vector<std::int64_t> anchor;
  bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot(sqlite3* db) { return {history_rows(db), count(db, "cmd_tokens"), anchor_of(db, "bash")}; }

TEST(Ingest, FailingCommitLeavesEverythingAsItWas) {
  ScratchDb scratch;
  HistoryStore& store = scratch.store();
  ASSERT_EQ(store.ingest_records("bash", records({"one", "two", "three"}), {}), 3u);
  const Snapshot before = snapshot(scratch.db());

  // A deferred foreign key is checked only at COMMIT, which then fails with the
  // transaction still open: the store has to roll it back itself.
  ASSERT_TRUE(exec(scratch.db(),
                   "PRAGMA foreign_keys = ON;"
                   "CREATE TABLE parent (id INTEGER PRIMARY KEY);"
                   "CREATE TABLE child (parent_id INTEGER REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED);"
                   "CREATE TRIGGER orphan AFTER INSERT ON history BEGIN INSERT INTO child VALUES (42); END;"));

  ::testing::internal::CaptureStderr();
  EXPECT_EQ(store.ingest_records("bash", records({"four", "five"}, 200), store.load_anchor("bash")), 0u);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "SQLite error: FOREIGN KEY constraint failed\n");
  EXPECT_EQ(snapshot(scratch.db()), before);
  EXPECT_EQ(count(scratch.db(), "child"), 0);

  // The connection is usable again: no transaction was left open.
  ASSERT_TRUE(exec(scratch.db(), "DROP TRIGGER orphan"));
  EXPECT_EQ(store.ingest_records("bash", records({"four", "five"}, 200), store.load_anchor("bash")), 2u);
  EXPECT_EQ(count(scratch.db(), "history"), 5);
}

TEST(Ingest, FailingInsertStoresNothingAndKeepsTheAnchor) {
  ScratchDb scratch;
  HistoryStore& store = scratch.store();
  ASSERT_EQ(store.ingest_records("bash", records({"one"}), {}), 1u);
  const Snapshot before = snapshot(scratch.db());

  // If the other records went in, the anchor would move past the refused one and the
  // next read of the file would never offer it again.
  for (const char* table : {"history", "cmd_tokens"}) {
    ASSERT_TRUE(exec(scratch.db(), std::string("CREATE TRIGGER refuse BEFORE INSERT ON ") + table +
                                       " WHEN NEW." + (table == std::string("history") ? "cmd" : "token") +
                                       " = 'boom' BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(store.ingest_records("bash", records({"two", "boom", "three"}, 300), store.load_anchor("bash")), 0u)
        << table;
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "SQLite error: refused\n") << table;
    EXPECT_EQ(snapshot(scratch.db()), before) << table;
    ASSERT_TRUE(exec(scratch.db(), "DROP TRIGGER refuse"));
  }
  EXPECT_EQ(store.ingest_records("bash", records({"two", "boom", "three"}, 300), store.load_anchor("bash")), 3u);
}

// A full disk: the pass is reported once (SQLite has already rolled back, and no second line
// about a rollback follows), what was stored stays, and the anchor stays where it was, so the
// next pass, once there is room, stores every record that this one could not.
TEST(Ingest, FullDiskIsReportedOnceAndTheNextPassStoresEverything) {
  ScratchDb scratch;
  HistoryStore& store = scratch.store();
  ASSERT_EQ(store.ingest_records("bash", records({"one", "two"}), {}), 2u);
  const Snapshot before = snapshot(scratch.db());

  std::vector<HistoryRecord> batch;
  for (int i = 0; i < 3000; ++i) {
    batch.push_back(make_record(1000 + i, "rsync -av --delete /srv/build/artifacts/" + std::to_string(i) + " backup:"));
  }
  // The database may not grow by a page: what a full disk does to the next page SQLite needs.
  ASSERT_TRUE(exec(scratch.db(), "PRAGMA max_page_count = 1"));
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(store.ingest_records("bash", batch, store.load_anchor("bash")), 0u);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "SQLite error: database or disk is full\n");
  EXPECT_EQ(snapshot(scratch.db()), before);
  EXPECT_FALSE(scratch.connection().in_transaction());

  ASSERT_TRUE(exec(scratch.db(), "PRAGMA max_page_count = 1000000"));
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(store.ingest_records("bash", batch, store.load_anchor("bash")), batch.size());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(count(scratch.db(), "history"), 2 + static_cast<std::int64_t>(batch.size()));
  EXPECT_EQ(store.load_anchor("bash").front(), batch.back().cmd_hash);
}

TEST(Ingest, GivesUpWhileAnotherWriterHoldsTheLock) {
  ScratchDb scratch;
  HistoryStore other;
  ASSERT_TRUE(other.open_read_write(scratch.path()));
  ASSERT_TRUE(other.exec_named("begin_immediate"));

  ::testing::internal::CaptureStderr();
  EXPECT_EQ(scratch.store().ingest_records("bash", records({"ls"}), {}), 0u);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "SQLite error: database is locked\n");

  ASSERT_TRUE(other.exec_named("commit"));
  EXPECT_EQ(scratch.store().ingest_records("bash", records({"ls"}), {}), 1u);
}

TEST(Ingest, TextIsBoundNotSpliced) {
  ScratchDb scratch;
  HistoryStore& store = scratch.store();
  const std::string source = "it's \"mine\"; DROP TABLE anchor; --";
  const std::vector<HistoryRecord> batch = {
      make_record(0, "'; DROP TABLE history; --"),
      make_record(0, "echo \"a\\\" ?1 %_ $(x)"),
      make_record(0, "nul\0in\xff\xfe the middle"s),
      make_record(0, ""),
  };
  ASSERT_EQ(store.ingest_records(source, batch, {}), batch.size());

  const auto rows = history_rows(scratch.db());
  ASSERT_EQ(rows.size(), batch.size());
  for (std::size_t i = 0; i < batch.size(); ++i) {
    EXPECT_EQ(rows[i], (StoredRow{source, 0, batch[i].cmd, batch[i].cmd_hash})) << i;
  }
  EXPECT_EQ(count(scratch.db(), "history"), 4);  // both tables are still there
  EXPECT_EQ(store.load_anchor(source).size(), 3u);
  EXPECT_EQ(tokens_of(scratch.db(), 1), (std::vector<std::string>{"drop", "table", "history"}));
  EXPECT_EQ(tokens_of(scratch.db(), 3), (std::vector<std::string>{"nul\0in\xff\xfe"s, "the", "middle"}));
}

TEST(TokenIndex, BackfillsAnEmptyIndex) {
  ScratchDb scratch;
  HistoryStore& store = scratch.store();
  ASSERT_EQ(store.ingest_records("bash", records({"Git Push origin", "a\tb", "--", "X.Y z"}), {}), 4u);
  ASSERT_TRUE(exec(scratch.db(), "DELETE FROM cmd_tokens"));
  // A command with a NUL byte in the middle is indexed in full, as ingest does.
  ASSERT_EQ(store.ingest_records("zsh", {make_record(0, "p\0Q r"s)}, {}), 1u);
  ASSERT_TRUE(exec(scratch.db(), "DELETE FROM cmd_tokens"));

  EXPECT_TRUE(store.ensure_token_index());
  EXPECT_EQ(tokens_of(scratch.db(), 1), (std::vector<std::string>{"git", "push", "origin"}));
  EXPECT_EQ(tokens_of(scratch.db(), 2), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(tokens_of(scratch.db(), 3).empty());
  EXPECT_EQ(tokens_of(scratch.db(), 4), (std::vector<std::string>{"x.y", "z"}));
  EXPECT_EQ(tokens_of(scratch.db(), 5), (std::vector<std::string>{"p\0q"s, "r"}));
  EXPECT_EQ(count(scratch.db(), "cmd_tokens"), 9);

  // Run again: the index is in use now and stays as it is.
  EXPECT_TRUE(store.ensure_token_index());
  EXPECT_EQ(count(scratch.db(), "cmd_tokens"), 9);
}

TEST(TokenIndex, OneExistingTokenRowMeansNoBackfill) {
  ScratchDb scratch;
  HistoryStore& store = scratch.store();
  ASSERT_EQ(store.ingest_records("bash", records({"git push", "ls -la"}), {}), 2u);
  ASSERT_TRUE(exec(scratch.db(), "DELETE FROM cmd_tokens WHERE NOT (history_id = 1 AND pos = 0)"));

  EXPECT_TRUE(store.ensure_token_index());
  EXPECT_EQ(count(scratch.db(), "cmd_tokens"), 1);
}

TEST(TokenIndex, EmptyHistoryAndFailedBackfill) {
  ScratchDb scratch;
  HistoryStore& store = scratch.store();
  EXPECT_TRUE(store.ensure_token_index());  // nothing to index is not a failure
  EXPECT_EQ(count(scratch.db(), "cmd_tokens"), 0);

  // A backfill that breaks off half-way must not leave a partial index behind: the index
  // would count as in use from then on and never be completed.
  ASSERT_EQ(store.ingest_records("bash", records({"alpha", "boom", "gamma"}), {}), 3u);
  ASSERT_TRUE(exec(scratch.db(), "DELETE FROM cmd_tokens;"
                                 "CREATE TRIGGER refuse BEFORE INSERT ON cmd_tokens WHEN NEW.token = 'boom' "
                                 "BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
  EXPECT_FALSE(store.ensure_token_index());
  EXPECT_EQ(count(scratch.db(), "cmd_tokens"), 0);
  ASSERT_TRUE(exec(scratch.db(), "DROP TRIGGER refuse"));
  EXPECT_TRUE(store.ensure_token_index());
  EXPECT_EQ(count(scratch.db(), "cmd_tokens"), 3);
}

TEST(Ingest, KeepAnchorStoresRowsButLeavesTheAnchor) {
  ScratchDb scratch;
  HistoryStore& store = scratch.store();
  ASSERT_EQ(store.ingest_records("bash", records({"one", "two"}), {}), 2u);
  const std::vector<std::int64_t> before = anchor_of(scratch.db(), "bash");

  EXPECT_EQ(store.ingest_records("bash", records({"three", "four"}, 200), before, /*keep_anchor=*/true), 2u);
  EXPECT_EQ(count(scratch.db(), "history"), 4);
  EXPECT_EQ(tokens_of(scratch.db(), 4), (std::vector<std::string>{"four"}));
  EXPECT_EQ(anchor_of(scratch.db(), "bash"), before);
}

TEST(Ingest, ClosedStoreDoesNothing) {
  HistoryStore closed;
  EXPECT_TRUE(closed.load_anchor("bash").empty());
  EXPECT_EQ(closed.ingest_records("bash", records({"ls"}), {}), 0u);
  EXPECT_FALSE(closed.ensure_token_index());
}

}  // namespace
}  // namespace quendrel

namespace quendrel {
namespace {

// A batch large enough for the bigger page cache: every row and token goes in whatever order
// the tokens are written in, and the connection gets its default cache back afterwards.
TEST(Ingest, LargeBatchStoresEveryTokenAndRestoresTheCache) {
  ScratchDb scratch;
  HistoryStore& store = scratch.store();
  const std::int64_t default_cache = query_int(scratch.db(), "PRAGMA cache_size");
  std::vector<HistoryRecord> batch;
  for (int i = 0; i < 12000; ++i) {
    batch.push_back(make_record(i, "git log w" + std::to_string(i % 997) + " Z" + std::to_string(i % 13)));
  }
  ASSERT_EQ(store.ingest_records("bash", batch, {}), batch.size());

  EXPECT_EQ(count(scratch.db(), "cmd_tokens"), 4 * 12000);
  EXPECT_EQ(query_int(scratch.db(), "SELECT COUNT(*) FROM cmd_tokens WHERE token = 'w5'"), 13);
  EXPECT_EQ(tokens_of(scratch.db(), 12000), (std::vector<std::string>{"git", "log", "w35", "z0"}));
  EXPECT_EQ(query_int(scratch.db(), "PRAGMA cache_size"), default_cache);
}

}  // namespace
}  // namespace quendrel

namespace quendrel {
namespace {

// A command holding one enormous token (a pasted blob, a binary file read as history) must not
// put that token whole into the index, where every later insert and lookup passing it would
// copy it; the index keeps a prefix, and the command itself is stored whole.
TEST(Ingest, EnormousTokensAreIndexedByAPrefix) {
  for (bool backfill : {false, true}) {
    SCOPED_TRACE(backfill ? "token backfill" : "ingest");
    testing::ScratchDb scratch;
    const std::string blob(1 << 20, 'q');
    ASSERT_EQ(scratch.store().ingest_records("s", {make_record(1, "cat " + blob + " | wc")}, {}), 1u);
    if (backfill) {
      ASSERT_TRUE(testing::exec(scratch.db(), "DELETE FROM cmd_tokens"));
      ASSERT_TRUE(scratch.store().ensure_token_index());
    }
    const auto rows = testing::history_rows(scratch.db());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].cmd.size(), blob.size() + 9);
    const auto tokens = testing::tokens_of(scratch.db(), 1);
    ASSERT_EQ(tokens.size(), 3u);
    EXPECT_EQ(tokens[0], "cat");
    EXPECT_GE(tokens[1].size(), 64u);
    EXPECT_LT(tokens[1].size(), 4096u);
    EXPECT_EQ(blob.compare(0, tokens[1].size(), tokens[1]), 0);
    EXPECT_EQ(tokens[2], "wc");
  }
}

}  // namespace
}  // namespace quendrel
