// The database opened the way the program opens it, in a folder that is not private (as
// beside quendrel.exe): the file and SQLite's WAL companions grant the user only.
#include <gtest/gtest.h>

#include <string>

#include "platform/paths.h"
#include "platform/private_files.h"
#include "sync/interactive_database.h"
#include "test_support.h"

namespace quendrel {
namespace {

using testing::TempDir;

TEST(PrivateDatabase, DatabaseAndCompanionsGrantTheUserOnly) {
  TempDir dir;
  const std::string db = dir.file("quendrel.db");
  ASSERT_TRUE(platform::create_parent_directories(db).ok());
  ASSERT_TRUE(platform::create_private_file(db));
  InteractiveDatabase database;
  ASSERT_EQ(database.open(db, {}), InteractiveDatabase::OpenResult::Ok);
  database.scheduler().request_sync();
  database.scheduler().wait_until_idle();
  EXPECT_GE(database.scheduler().completed_passes(), 1u);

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
  database.close();
}

}  // namespace
}  // namespace quendrel
