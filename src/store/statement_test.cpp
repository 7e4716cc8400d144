#include "store/statement.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string_view>
#include <utility>
#include <vector>

#include "test_db.h"

namespace quendrel {
namespace {

using testing::query_rows;
using testing::ScratchDb;

TEST(Statement, PrepareFailsQuietlyOrWithTheCatalogMessage) {
  ScratchDb scratch;
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(Statement::prepare(scratch.connection(), "no_such_statement"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Missing embedded SQL query: no_such_statement\n");

  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(Statement::prepare(Connection(), "commit"));
  // Known statement against a database without the tables: SQLite refuses, nothing printed.
  testing::TempDir dir;
  HistoryStore bare;
  ASSERT_TRUE(bare.open_read_write(dir.file("bare.db")));
  EXPECT_FALSE(Statement::prepare(bare.connection(), "load_anchor"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(Statement, MovedStatementKeepsWorkingAndIsFinalisedOnce) {
  ScratchDb scratch;
  Statement insert = Statement::prepare(scratch.connection(), "insert_anchor");
  ASSERT_TRUE(insert);
  Statement moved(std::move(insert));
  EXPECT_FALSE(insert);  // NOLINT(bugprone-use-after-move): the moved-from state is the point
  Statement assigned = Statement::prepare(scratch.connection(), "delete_anchor");
  assigned = std::move(moved);  // finalises the statement it held
  ASSERT_TRUE(assigned);
  ASSERT_TRUE(assigned.bind_text(1, "src") && assigned.bind_int(2, 0) && assigned.bind_int64(3, -9));
  EXPECT_EQ(assigned.step(), Step::Done);
  EXPECT_EQ(query_rows(scratch.db(), "SELECT source, pos, cmd_hash FROM anchor"),
            (std::vector<testing::Row>{{"src", "0", "-9"}}));
}

TEST(Statement, EmptyTextIsBoundAsEmptyNotNull) {
  ScratchDb scratch;
  Statement insert = Statement::prepare(scratch.connection(), "insert_history");
  ASSERT_TRUE(insert);
  // A default string_view has a null data pointer, which SQLite would take for NULL and the
  // NOT NULL column would then silently drop under INSERT OR IGNORE.
  ASSERT_TRUE(insert.bind_text(1, "s") && insert.bind_int64(2, 0) && insert.bind_text(3, std::string_view()) &&
              insert.bind_int64(4, 1));
  EXPECT_EQ(insert.step(), Step::Done);
  EXPECT_EQ(scratch.connection().changes(), 1);
  EXPECT_EQ(query_rows(scratch.db(), "SELECT cmd FROM history"), std::vector<testing::Row>{{""}});
}

// Rows, the end of them and a failure are told apart; a failed step leaves the statement
// usable after a reset.
TEST(Statement, StepSaysRowDoneOrError) {
  ScratchDb scratch;
  Statement insert = Statement::prepare(scratch.connection(), "insert_anchor");
  ASSERT_TRUE(insert && insert.bind_text(1, "s") && insert.bind_int(2, 0) && insert.bind_int64(3, 7));
  EXPECT_EQ(insert.step(), Step::Done);
  insert.reset();
  EXPECT_EQ(insert.step(), Step::Error);  // the same (source, pos) again: a key violation
  insert.reset();
  ASSERT_TRUE(insert.bind_int(2, 1));
  EXPECT_EQ(insert.step(), Step::Done);

  Statement load = Statement::prepare(scratch.connection(), "load_anchor");
  ASSERT_TRUE(load && load.bind_text(1, "s"));
  std::vector<std::int64_t> hashes;
  Step step = Step::Row;
  while ((step = load.step()) == Step::Row) hashes.push_back(load.column_int64(0));
  EXPECT_EQ(step, Step::Done);
  EXPECT_EQ(hashes, (std::vector<std::int64_t>{7, 7}));
}

}  // namespace
}  // namespace quendrel
