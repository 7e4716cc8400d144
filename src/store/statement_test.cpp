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
  EXPECT_FALSE(Statement::prepare(scratch.db(), "no_such_statement"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Missing embedded SQL query: no_such_statement\n");

  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(Statement::prepare(nullptr, "commit"));
  // Known statement against a database without the tables: SQLite refuses, nothing printed.
  testing::TempDir dir;
  HistoryStore bare;
  ASSERT_TRUE(bare.open_read_write(dir.file("bare.db")));
  EXPECT_FALSE(Statement::prepare(bare.handle(), "load_anchor"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(Statement, MovedStatementKeepsWorkingAndIsFinalisedOnce) {
  ScratchDb scratch;
  Statement insert = Statement::prepare(scratch.db(), "insert_anchor");
  ASSERT_TRUE(insert);
  Statement moved(std::move(insert));
  EXPECT_FALSE(insert);  // NOLINT(bugprone-use-after-move): the moved-from state is the point
  Statement assigned = Statement::prepare(scratch.db(), "delete_anchor");
  assigned = std::move(moved);  // finalises the statement it held
  ASSERT_TRUE(assigned);
  ASSERT_TRUE(assigned.bind_text(1, "src") && assigned.bind_int(2, 0) && assigned.bind_int64(3, -9));
  EXPECT_EQ(assigned.step(), SQLITE_DONE);
  EXPECT_EQ(query_rows(scratch.db(), "SELECT source, pos, cmd_hash FROM anchor"),
            (std::vector<testing::Row>{{"src", "0", "-9"}}));
}

TEST(Statement, EmptyTextIsBoundAsEmptyNotNull) {
  ScratchDb scratch;
  Statement insert = Statement::prepare(scratch.db(), "insert_history");
  ASSERT_TRUE(insert);
  // A default string_view has a null data pointer, which SQLite would take for NULL and the
  // NOT NULL column would then silently drop under INSERT OR IGNORE.
  ASSERT_TRUE(insert.bind_text(1, "s") && insert.bind_int64(2, 0) && insert.bind_text(3, std::string_view()) &&
              insert.bind_int64(4, 1));
  EXPECT_EQ(insert.step(), SQLITE_DONE);
  EXPECT_EQ(::sqlite3_changes(scratch.db()), 1);
  EXPECT_EQ(query_rows(scratch.db(), "SELECT cmd FROM history"), std::vector<testing::Row>{{""}});
}

}  // namespace
}  // namespace quendrel
