/*
 * Tests that HistoryStore and Connection open, reopen and close SQLite files as expected, and that
 * a scratch store's schema makes its ten tables in WAL mode and can be applied again with no
 * change. They also check that a read-only reader runs beside an open write, and that a second
 * writer waits out the busy timeout before it fails. Raw SQL through the testing helpers looks at
 * what the store wrote. The error tests capture stderr to match the exact text printed by exec_sql
 * and exec_named.
 */
#include "store/history_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>

#include "test_db.h"

namespace quendrel {
namespace {

using testing::exec;
using testing::query_int;
using testing::query_rows;
using testing::ScratchDb;
using testing::TempDir;

// Builds one string per sqlite_master entry from its type, name and SQL text, sorted by name. Two
// snapshots are equal only when no object was added, dropped or redefined. IFNULL covers SQLite's
// automatic indexes, whose sql is NULL.
std::vector<std::string> schema_snapshot(sqlite3* db) {
  std::vector<std::string> out;
  for (const auto& row : query_rows(db, "SELECT type || ' ' || name || ' ' || IFNULL(sql, '') FROM sqlite_master ORDER BY name")) {
    out.push_back(row[0].value_or(""));
  }
  return out;
}

TEST(HistoryStore, NewDatabaseIsWalWithItsTables) {
  ScratchDb scratch;
  ASSERT_TRUE(scratch.store().is_open());
  const auto tables = query_rows(scratch.db(), "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
  // All ten tables in name order, as the ORDER BY returns them.
  const std::vector<testing::Row> expected = {{"anchor"},         {"cmd_tokens"}, {"command_context"},
                                              {"context_text"},   {"forgotten"},  {"history"},
                                              {"index_progress"}, {"journal_file"}, {"secret_filter"},
                                              {"text_latest"}};
  EXPECT_EQ(tables, expected);
  scratch.store().close();

  // WAL is a property of the file: a connection that never ran the schema sees it too.
  Connection reader;
  ASSERT_TRUE(reader.open(scratch.path(), Access::ReadOnly));
  EXPECT_EQ(query_rows(reader, "PRAGMA journal_mode"), std::vector<testing::Row>{{"wal"}});
  reader.close();
  EXPECT_FALSE(reader.is_open());
}

TEST(HistoryStore, ApplyingTheSchemaAgainChangesNothing) {
  ScratchDb scratch;
  // A row goes in first, so the schema is applied again over tables that hold data. The counts
  // below show that history, cmd_tokens and anchor each still have their single row.
  ASSERT_EQ(scratch.store().ingest_records("bash", {make_record(1, "ls")}, {}), 1u);
  const auto before = schema_snapshot(scratch.db());

  EXPECT_TRUE(scratch.store().apply_schema());
  // A second store applies the schema through its own connection to the same file.
  HistoryStore second;
  ASSERT_TRUE(second.open_read_write(scratch.path()));
  EXPECT_TRUE(second.apply_schema());

  EXPECT_EQ(schema_snapshot(scratch.db()), before);
  EXPECT_EQ(query_int(scratch.db(), "SELECT COUNT(*) FROM history"), 1);
  EXPECT_EQ(query_int(scratch.db(), "SELECT COUNT(*) FROM cmd_tokens"), 1);
  EXPECT_EQ(query_int(scratch.db(), "SELECT COUNT(*) FROM anchor"), 1);
}

TEST(HistoryStore, OpeningWhereNoFileCanBeFails) {
  TempDir dir;
  // The parent directory is never created, so SQLite cannot create the file even with read-write
  // access.
  const std::string missing_dir_path = dir.file("no-such-dir") + "/quendrel.db";
  const std::string good_path = dir.file("good.db");

  HistoryStore store;
  EXPECT_FALSE(store.open_read_write(missing_dir_path));
  EXPECT_FALSE(store.is_open());
  EXPECT_EQ(store.connection().handle(), nullptr);

  // A failed reopen leaves the store closed, not holding the earlier connection.
  ASSERT_TRUE(store.open_read_write(good_path));
  EXPECT_FALSE(store.open_read_write(missing_dir_path));
  EXPECT_EQ(store.connection().handle(), nullptr);
  // The failed reopen left the store closed, so applying the schema fails too.
  EXPECT_FALSE(store.apply_schema());

  // A path cut short at a NUL would name another file.
  EXPECT_FALSE(store.open_read_write(std::string("good.db\0evil", 12)));

  Connection reader;
  ASSERT_TRUE(reader.open(good_path, Access::ReadOnly));
  EXPECT_FALSE(reader.open(dir.file("absent.db"), Access::ReadOnly));  // read-only never creates
  EXPECT_FALSE(reader.is_open());
  // Checks the disk as well as the result: the failed read-only open left no file behind.
  EXPECT_FALSE(std::filesystem::exists(dir.file("absent.db")));
  EXPECT_FALSE(reader.open(missing_dir_path, Access::ReadOnly));
  EXPECT_FALSE(reader.is_open());
}

TEST(HistoryStore, OpeningTwiceMovesToTheSecondFile) {
  TempDir dir;
  HistoryStore store;
  ASSERT_TRUE(store.open_read_write(dir.file("first.db")));
  ASSERT_TRUE(store.open_read_write(dir.file("second.db")));
  ASSERT_TRUE(store.apply_schema());
  ASSERT_EQ(store.ingest_records("s", {make_record(0, "echo")}, {}), 1u);
  store.close();
  store.close();  // closing a closed store does nothing

  // The leak checker of the sanitizer build also fails this test if the first
  // connection was never closed.
  HistoryStore check;
  ASSERT_TRUE(check.open_read_write(dir.file("first.db")));
  // Opening alone applies no schema, so first.db is still empty, which shows the schema and the
  // row went to second.db.
  EXPECT_EQ(query_int(check.connection(), "SELECT COUNT(*) FROM sqlite_master"), 0);
  ASSERT_TRUE(check.open_read_write(dir.file("second.db")));
  EXPECT_EQ(query_int(check.connection(), "SELECT COUNT(*) FROM history"), 1);

  Connection none;
  none.close();  // a closed connection is left alone
  EXPECT_FALSE(none.is_open());
}

TEST(HistoryStore, ReaderIsReadOnlyAndReadsBesideAnOpenWrite) {
  ScratchDb scratch;
  ASSERT_EQ(scratch.store().ingest_records("s", {make_record(0, "one")}, {}), 1u);
  Connection reader;
  ASSERT_TRUE(reader.open(scratch.path(), Access::ReadOnly));

  // Uses sqlite3_exec directly, so the SQLITE_READONLY code itself is checked rather than just a
  // false result.
  EXPECT_EQ(::sqlite3_exec(reader.handle(), "DELETE FROM history", nullptr, nullptr, nullptr), SQLITE_READONLY);

  ASSERT_TRUE(scratch.store().exec_named("begin_immediate"));
  // The insert runs on the store's own connection inside the write transaction it began, so the
  // row stays uncommitted until the commit below.
  ASSERT_TRUE(exec(scratch.db(), "INSERT INTO history (source, ts, cmd, cmd_hash) VALUES ('s', 0, 'two', 2)"));
  // The reader is not blocked by the open write and sees only committed rows.
  EXPECT_EQ(query_int(reader, "SELECT COUNT(*) FROM history"), 1);
  ASSERT_TRUE(scratch.store().exec_named("commit"));
  EXPECT_EQ(query_int(reader, "SELECT COUNT(*) FROM history"), 2);
}

TEST(HistoryStore, SecondWriterWaitsForTheBusyTimeoutThenFails) {
  ScratchDb scratch;
  HistoryStore other;
  ASSERT_TRUE(other.open_read_write(scratch.path()));
  ASSERT_TRUE(scratch.store().exec_named("begin_immediate"));

  ::testing::internal::CaptureStderr();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(other.exec_named("begin_immediate"));
  const auto waited = std::chrono::steady_clock::now() - start;
  const std::string err = ::testing::internal::GetCapturedStderr();

  // The lower bound shows the second writer waited for the lock instead of failing at once; the
  // upper bound catches a wait with no end.
  EXPECT_GE(waited, std::chrono::milliseconds(400));
  EXPECT_LT(waited, std::chrono::seconds(5));
  EXPECT_EQ(err, "SQLite error: database is locked\n");
  // Ends the held write so the scratch store is left with no open transaction.
  EXPECT_TRUE(scratch.store().exec_named("rollback"));
}

TEST(HistoryStore, ExecReportsFailures) {
  ScratchDb scratch;
  struct Case {
    const char* what;
    bool closed;
    const char* sql;
    bool ok;
    std::string err;
  };
  // "later statement fails" shows that every statement of a multi-statement text runs and the
  // first error is reported. A null text fails without printing anything. A closed store has no
  // connection to take a message from, so it prints "unknown".
  const Case cases[] = {
      {"good SQL", false, "CREATE TABLE t (x); DROP TABLE t;", true, ""},
      {"SQLite's message", false, "SELEC 1", false, "SQLite error: near \"SELEC\": syntax error\n"},
      {"later statement fails", false, "SELECT 1; SELECT * FROM missing_table;", false,
       "SQLite error: no such table: missing_table\n"},
      {"null text", false, nullptr, false, ""},
      {"closed store has no message", true, "SELECT 1", false, "SQLite error: unknown\n"},
  };
  for (const Case& c : cases) {
    HistoryStore closed;
    // Each case makes a fresh closed store; the open cases share the scratch store.
    HistoryStore& store = c.closed ? closed : scratch.store();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(store.exec_sql(c.sql), c.ok) << c.what;
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.err) << c.what;
  }
}

TEST(HistoryStore, ExecNamedRunsOnlyCatalogStatements) {
  ScratchDb scratch;
  ::testing::internal::CaptureStderr();
  // A name missing from the catalog is refused with its own message before SQLite is reached.
  EXPECT_FALSE(scratch.store().exec_named("drop_everything"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Missing embedded SQL query: drop_everything\n");

  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(scratch.store().exec_named("begin_immediate"));
  EXPECT_TRUE(scratch.store().exec_named("rollback"));
  EXPECT_FALSE(scratch.store().exec_named("rollback"));  // nothing left to roll back
  // Only the failed rollback prints; the begin and the first rollback print nothing.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "SQLite error: cannot rollback - no transaction is active\n");
}

}  // namespace
}  // namespace quendrel
