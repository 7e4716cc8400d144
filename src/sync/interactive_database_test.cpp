#include "sync/interactive_database.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "store/test_db.h"
#include "test_support.h"

namespace quendrel {
namespace {

using Result = InteractiveDatabase::OpenResult;

// The bytes left in a file; 0 when it does not exist.
std::uintmax_t size_or_zero(const std::string& path) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  return error ? 0 : size;
}

// A first import far larger than the write-ahead log's automatic checkpoint (1000 pages of
// 16 KiB), read by the reader meanwhile as the picker would, then the exit of a run: the
// last connection to close must fold the log into the database and leave none of it.
TEST(InteractiveDatabase, ClosingAfterALargeImportLeavesNoWriteAheadLog) {
  testing::TempDir dir;
  const std::string path = dir.file("quendrel.db");
  const SourceSpec source{"plain", HistoryFormat::Plain, dir.file("history.txt")};
  constexpr std::int64_t COMMANDS = 120000;
  std::string history;
  for (std::int64_t i = 0; i < COMMANDS; ++i) {
    history += "kubectl --namespace team" + std::to_string(i % 97) + " rollout restart deployment/service" +
               std::to_string(i) + " --context cluster" + std::to_string(i % 13) + "\n";
  }
  testing::write_file(source.path, history);

  InteractiveDatabase database;
  ASSERT_EQ(database.open(path, {source}), Result::Ok);
  EXPECT_EQ(testing::query_int(database.reader(), "SELECT COUNT(*) FROM history"), 0);
  database.scheduler().request_sync();
  database.scheduler().wait_until_idle();
  EXPECT_EQ(testing::query_int(database.reader(), "SELECT COUNT(*) FROM history"), COMMANDS);
  ASSERT_GT(size_or_zero(path + "-wal"), 1000u * 16384u) << "the import should outgrow the checkpoint";

  database.close();
  EXPECT_EQ(size_or_zero(path + "-wal"), 0u);
  EXPECT_EQ(size_or_zero(path + "-shm"), 0u);

  // Everything reached the database file itself.
  HistoryStore check;
  ASSERT_TRUE(check.open_read_write(path));
  EXPECT_EQ(testing::query_int(check.connection(), "SELECT COUNT(*) FROM history"), COMMANDS);
}

// Each step reports its own failure, and what was opened is closed again.
TEST(InteractiveDatabase, OpenStopsAtTheFirstStepThatFails) {
  testing::TempDir dir;
  InteractiveDatabase database;
  EXPECT_EQ(database.open(dir.file("missing") + "/dir/quendrel.db", {}), Result::InitialiseFailed);
  EXPECT_FALSE(database.reader().is_open());
  EXPECT_EQ(database.scheduler().change_event(), nullptr);

  {
    // A database that can be read but not written fails as one that cannot be opened: a
    // start that went on would show the history and store nothing, silently.
    {
      HistoryStore earlier;
      ASSERT_TRUE(earlier.open_read_write(dir.file("quendrel.db")) && earlier.apply_schema());
    }
    const testing::ReadOnlyFiles read_only;
    EXPECT_EQ(database.open(dir.file("quendrel.db"), {}), Result::InitialiseFailed);
    EXPECT_FALSE(database.reader().is_open());
    EXPECT_EQ(database.scheduler().change_event(), nullptr);
  }

  ASSERT_EQ(database.open(dir.file("quendrel.db"), {}), Result::Ok);
  EXPECT_TRUE(database.reader().is_open());
  EXPECT_NE(database.scheduler().change_event(), nullptr);
  database.close();
  database.close();
  EXPECT_FALSE(database.reader().is_open());
  EXPECT_EQ(database.scheduler().change_event(), nullptr);
}

}  // namespace
}  // namespace quendrel
