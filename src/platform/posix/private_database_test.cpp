// The database opened the way the program opens it: the folders, the file and SQLite's WAL
// companions are private whatever the umask, and a mode the user chose stays.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "platform/paths.h"
#include "platform/posix/file_mode_testing.h"
#include "platform/private_files.h"
#include "store/history_store.h"
#include "sync/interactive_database.h"
#include "test_support.h"

namespace quendrel {
namespace {

using testing::TempDir;
using testing::mode_of;
using testing::ScopedUmask;

// What the program holds while its picker runs: the reader connection and the sync thread's
// read-write one, after one pass. The WAL companions exist while it lives.
class OpenDatabase {
 public:
  explicit OpenDatabase(const std::string& path) {
    EXPECT_TRUE(platform::create_parent_directories(path).ok());
    platform::create_private_file(path);
    EXPECT_EQ(database_.open(path, {}), InteractiveDatabase::OpenResult::Ok);
    database_.scheduler().request_sync();
    database_.scheduler().wait_until_idle();
    EXPECT_GE(database_.scheduler().completed_passes(), 1u);
  }

 private:
  InteractiveDatabase database_;
};

class PrivateDatabase : public ::testing::TestWithParam<mode_t> {};

TEST_P(PrivateDatabase, NewFoldersDatabaseAndCompanionsArePrivate) {
  ScopedUmask mask(GetParam());
  TempDir dir;
  const std::string db = dir.file("data/quendrel/quendrel.db");
  OpenDatabase open(db);
  EXPECT_EQ(mode_of(dir.file("data")), 0700u);
  EXPECT_EQ(mode_of(dir.file("data/quendrel")), 0700u);
  for (const std::string& file : {db, db + "-wal", db + "-shm"}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(mode_of(file), 0600u);
  }
}

TEST_P(PrivateDatabase, ExistingDatabaseKeepsItsModeAndLendsItToTheCompanions) {
  ScopedUmask mask(GetParam());
  TempDir dir;
  const std::string db = dir.file("quendrel.db");
  {
    HistoryStore earlier;
    ASSERT_TRUE(earlier.open_read_write(db) && earlier.apply_schema());
  }
  ASSERT_EQ(::chmod(db.c_str(), 0640), 0);
  ASSERT_EQ(::chmod(dir.path().c_str(), 0750), 0);
  OpenDatabase open(db);
  EXPECT_EQ(mode_of(dir.path().string()), 0750u);
  for (const std::string& file : {db, db + "-wal", db + "-shm"}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(mode_of(file), 0640u);
  }
}

INSTANTIATE_TEST_SUITE_P(CommonUmasks, PrivateDatabase, ::testing::Values(mode_t{022}, mode_t{002}),
                         [](const ::testing::TestParamInfo<mode_t>& umask) {
                           const unsigned m = umask.param;
                           return "umask0" + std::to_string(m >> 6) + std::to_string((m >> 3) & 7) + std::to_string(m & 7);
                         });

}  // namespace
}  // namespace quendrel
