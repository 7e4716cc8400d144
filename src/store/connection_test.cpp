#include "store/connection.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "store/statement.h"
#include "store/transaction.h"
#include "test_db.h"

namespace quendrel {
namespace {

using testing::query_int;
using testing::ScratchDb;

constexpr const char* INSERT_ONE = "INSERT INTO history (source, ts, cmd, cmd_hash) VALUES ('s', 0, 'x', 1)";

// A statement still open when its connection closes is a bug: SQLite would keep the
// connection (and its share of the write-ahead log) open. It is reported, not ignored.
TEST(Connection, ClosingWithAStatementOpenIsReported) {
  ScratchDb scratch;
  Connection db;
  ASSERT_TRUE(db.open(scratch.path(), Access::ReadOnly));
  EXPECT_FALSE(db.has_statements());
  Statement open_statement = Statement::prepare(db, "has_tokens");
  ASSERT_TRUE(open_statement);
  EXPECT_TRUE(db.has_statements());
#ifdef NDEBUG
  ::testing::internal::CaptureStderr();
  db.close();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "SQLite error: unable to close due to unfinalized statements or unfinished backups\n");
  EXPECT_FALSE(db.is_open());
#else
  EXPECT_DEATH(db.close(), "statement still open");
#endif
}

// The last connection to close folds the write-ahead log into the database and removes it,
// even after an interrupt() that came while it was idle (which SQLite keeps pending, and
// which would otherwise stop that checkpoint).
TEST(Connection, LastCloseLeavesNoWriteAheadLogEvenAfterAnInterrupt) {
  for (const bool interrupted : {false, true}) {
    ScratchDb scratch;
    ASSERT_TRUE(testing::exec(scratch.connection(), INSERT_ONE));
    const std::string wal = scratch.path() + "-wal";
    ASSERT_GT(std::filesystem::file_size(wal), 0u);
    if (interrupted) scratch.connection().interrupt();
    scratch.store().close();
    std::error_code error;
    EXPECT_EQ(std::filesystem::file_size(wal, error), static_cast<std::uintmax_t>(-1)) << interrupted;
    EXPECT_TRUE(error) << "the log is still there; interrupted: " << interrupted;
  }
}

TEST(Connection, FilenameAndTransactionState) {
  ScratchDb scratch;
  Connection db;
  EXPECT_EQ(db.filename(), "");
  EXPECT_FALSE(db.in_transaction());
  ASSERT_TRUE(db.open(scratch.path(), Access::ReadWrite));
  EXPECT_NE(db.filename(), "");
  EXPECT_TRUE(db.exec("BEGIN"));
  EXPECT_TRUE(db.in_transaction());
  EXPECT_TRUE(db.exec("COMMIT"));
  EXPECT_FALSE(db.in_transaction());

  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(Connection().exec("SELECT 1"));
  EXPECT_FALSE(db.exec("SELECT * FROM no_such_table"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "SQLite error: unknown\nSQLite error: no such table: no_such_table\n");
}

// A read-write open that SQLite could only make read-only (a folder remounted read-only while
// the database's -wal and -shm exist opens and reads fine) would store nothing, silently: it
// is a failed open. The read-only open is unaffected, and nothing is written.
TEST(Connection, ReadWriteOpenThatCanOnlyReadFails) {
  ScratchDb scratch;  // stays open: its -wal and -shm exist, the row is in the log
  ASSERT_TRUE(testing::exec(scratch.connection(), INSERT_ONE));
  const auto files = [&] { return testing::read_file(scratch.path()) + testing::read_file(scratch.path() + "-wal"); };
  const std::string before = files();

  const testing::ReadOnlyFiles read_only;
  Connection db;
  EXPECT_FALSE(db.open(scratch.path(), Access::ReadWrite));
  EXPECT_FALSE(db.is_open());
  HistoryStore store;
  EXPECT_FALSE(store.open_read_write(scratch.path()));
  EXPECT_FALSE(store.is_open());
  ASSERT_TRUE(db.open(scratch.path(), Access::ReadOnly));
  EXPECT_EQ(query_int(db, "SELECT COUNT(*) FROM history"), 1);
  db.close();
  EXPECT_EQ(files(), before);
}

// A statement of the body that fails prints nothing itself; the transaction reports it once,
// whether SQLite rolled the whole transaction back (a full disk may) or only the statement,
// even after other statements ran and were finalised, and nothing of the body stays. An
// interrupt is asked for (stop()), not a fault: quiet.
TEST(WriteTransaction, ReportsTheFailedStatementOfItsBodyOnce) {
  struct Case {
    const char* name;
    const char* setup;
    std::size_t command_size;  // 0: no step, a refused bind instead
    bool interrupt;
    const char* printed;
  };
  // max_page_count: the file may not grow, which is what a full disk does to the next page.
  for (const Case& c : {Case{"full", "PRAGMA max_page_count = 1", 300000, false,
                             "SQLite error: database or disk is full\n"},
                        Case{"refused",
                             "CREATE TRIGGER refuse BEFORE INSERT ON history WHEN NEW.ts = 7 "
                             "BEGIN SELECT RAISE(ABORT, 'refused'); END",
                             10, false, "SQLite error: refused\n"},
                        Case{"interrupted", "", 10, true, ""},
                        Case{"refused bind", "", 0, false, "SQLite error: column index out of range\n"}}) {
    ScratchDb scratch;
    ASSERT_TRUE(testing::exec(scratch.connection(), c.setup));
    ::testing::internal::CaptureStderr();
    {
      WriteTransaction transaction(scratch.connection());
      ASSERT_TRUE(transaction.active()) << c.name;
      ASSERT_TRUE(testing::exec(scratch.connection(), INSERT_ONE));
      Statement insert = Statement::prepare(scratch.connection(), "insert_history");
      ASSERT_TRUE(insert) << c.name;
      if (c.command_size == 0) {
        EXPECT_FALSE(insert.bind_int(99, 1)) << c.name;  // a bind fails before any step
      } else {
        const std::string command(c.command_size, 'x');
        ASSERT_TRUE(insert.bind_text(1, "s") && insert.bind_int64(2, 7) && insert.bind_text(3, command) &&
                    insert.bind_int64(4, 9));
        // What stop()'s interrupt does to a statement that runs.
        if (c.interrupt) ::sqlite3_progress_handler(scratch.db(), 1, [](void*) { return 1; }, nullptr);
        EXPECT_EQ(insert.step(), Step::Error) << c.name;
        ::sqlite3_progress_handler(scratch.db(), 0, nullptr, nullptr);
      }
      // Later statements that succeed do not hide the failure.
      Statement other = Statement::prepare(scratch.connection(), "has_tokens");
      EXPECT_NE(other.step(), Step::Error) << c.name;
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.printed) << c.name;
    EXPECT_FALSE(scratch.connection().in_transaction()) << c.name;
    EXPECT_EQ(query_int(scratch.connection(), "SELECT COUNT(*) FROM history"), 0) << c.name;
  }
}

// How a write transaction ends, and what it prints: every failure once, by what failed.
TEST(WriteTransaction, CommitsOrRollsBackAndReportsEachFailureOnce) {
  struct Case {
    const char* name;
    bool commit;
    bool end_inside;  // SQLite ends the transaction itself, as after an interrupt
    std::int64_t rows_after;
  };
  for (const Case& c : {Case{"commit", true, false, 1}, Case{"scope end", false, false, 0},
                        Case{"ended by SQLite, then scope end", false, true, 0},
                        Case{"ended by SQLite, then commit", true, true, 0}}) {
    ScratchDb scratch;
    ::testing::internal::CaptureStderr();
    {
      WriteTransaction transaction(scratch.connection());
      ASSERT_TRUE(transaction.active()) << c.name;
      ASSERT_TRUE(testing::exec(scratch.connection(), INSERT_ONE));
      if (c.end_inside) {
        ASSERT_TRUE(testing::exec(scratch.connection(), "ROLLBACK"));
      }
      if (c.commit) {
        EXPECT_EQ(transaction.commit(), !c.end_inside) << c.name;
      }
      EXPECT_FALSE(c.commit && transaction.active()) << c.name;
    }
    const std::string printed = ::testing::internal::GetCapturedStderr();
    // Committing what SQLite already ended fails as COMMIT does, once; nothing else prints.
    EXPECT_EQ(printed, c.commit && c.end_inside ? "SQLite error: cannot commit - no transaction is active\n" : "")
        << c.name;
    EXPECT_FALSE(scratch.connection().in_transaction()) << c.name;
    EXPECT_EQ(query_int(scratch.connection(), "SELECT COUNT(*) FROM history"), c.rows_after) << c.name;
  }
}

TEST(WriteTransaction, BusyBeginIsReportedAndNothingIsRolledBack) {
  ScratchDb scratch;
  HistoryStore other;
  ASSERT_TRUE(other.open_read_write(scratch.path()));
  ASSERT_TRUE(other.exec_named("begin_immediate"));
  ::testing::internal::CaptureStderr();
  {
    WriteTransaction transaction(scratch.connection());
    EXPECT_FALSE(transaction.active());
    EXPECT_FALSE(transaction.commit());
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "SQLite error: database is locked\n");
  EXPECT_TRUE(other.exec_named("rollback"));
}

}  // namespace
}  // namespace quendrel
