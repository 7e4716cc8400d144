// The database opened the way the program opens it, in a folder that is not private (as
// beside quendrel.exe): the file and SQLite's WAL companions grant the user only.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/private_files.h"
#include "store/history_store.h"
#include "sync/sync_scheduler.h"
#include "test_support.h"

namespace quendrel {
namespace {

using testing::TempDir;

TEST(PrivateDatabase, DatabaseAndCompanionsGrantTheUserOnly) {
  TempDir dir;
  const std::string db = dir.file("quendrel.db");
  platform::create_private_parent_directories(db);
  ASSERT_TRUE(platform::create_private_file(db));
  {
    HistoryStore init;
    ASSERT_TRUE(init.open_read_write(db) && init.apply_schema());
  }
  sqlite3* reader = nullptr;
  ASSERT_TRUE(open_read_only(reader, db));
  SyncScheduler scheduler;
  ASSERT_TRUE(scheduler.start(db, {}));
  scheduler.request_sync();
  // Bounded only so that a broken scheduler fails instead of hanging.
  for (int i = 0; i < 3000 && scheduler.completed_passes() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GE(scheduler.completed_passes(), 1u);

  const std::string user = platform::current_user_sid();
  const auto db_sids = platform::sids_with_access(db);
  ASSERT_TRUE(db_sids.has_value());
  for (const std::string& file : {db, db + "-wal", db + "-shm"}) {
    SCOPED_TRACE(file);
    const auto sids = platform::sids_with_access(file);
    ASSERT_TRUE(sids.has_value());
    EXPECT_EQ(*sids, *db_sids);
    for (const std::string& sid : *sids) EXPECT_TRUE(sid == user || sid == "S-1-5-18" || sid == "S-1-5-32-544") << sid;
  }
  scheduler.stop();
  close_db(reader);
}

}  // namespace
}  // namespace quendrel
