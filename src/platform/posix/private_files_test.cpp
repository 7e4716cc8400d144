// Folders and database files made private whatever the umask; what exists keeps its mode.
#include "platform/paths.h"
#include "platform/private_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/user_files.h"
#include "platform/posix/file_mode_testing.h"
#include "test_support.h"

namespace quendrel::platform {
namespace {

using testing::TempDir;
using testing::mode_of;
using testing::ScopedUmask;

class PrivateFilesUmask : public ::testing::TestWithParam<mode_t> {};

TEST_P(PrivateFilesUmask, CreatedFoldersAre0700AndTheFile0600) {
  ScopedUmask mask(GetParam());
  TempDir dir;
  const std::string db = dir.file("a/b/c/quendrel.db");
  ASSERT_TRUE(create_parent_directories(db).ok());
  for (const char* folder : {"a", "a/b", "a/b/c"}) {
    SCOPED_TRACE(folder);
    EXPECT_EQ(mode_of(dir.file(folder)), 0700u);
  }
  ASSERT_TRUE(create_private_file(db));
  EXPECT_EQ(mode_of(db), 0600u);
  EXPECT_EQ(testing::read_file(db), "");
  // The recorder's file, beside it.
  ASSERT_TRUE(append_to_file(dir.file("a/b/c/cmd_history.txt"), "ls\n"));
  EXPECT_EQ(mode_of(dir.file("a/b/c/cmd_history.txt")), 0600u);
}

TEST_P(PrivateFilesUmask, ExistingFoldersAndFilesKeepTheirModes) {
  ScopedUmask mask(GetParam());
  TempDir dir;
  // Wider and narrower than private alike: neither is widened nor narrowed.
  ASSERT_EQ(::mkdir(dir.file("shared").c_str(), 0700), 0);
  ASSERT_EQ(::chmod(dir.file("shared").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(dir.file("shared/group").c_str(), 0700), 0);
  ASSERT_EQ(::chmod(dir.file("shared/group").c_str(), 0750), 0);
  const std::string db = dir.file("shared/group/new/quendrel.db");
  ASSERT_TRUE(create_parent_directories(db).ok());
  EXPECT_EQ(mode_of(dir.file("shared")), 0755u);
  EXPECT_EQ(mode_of(dir.file("shared/group")), 0750u);
  EXPECT_EQ(mode_of(dir.file("shared/group/new")), 0700u);

  const std::string existing = dir.file("shared/group/kept.db");
  testing::write_file(existing, "not empty");
  ASSERT_EQ(::chmod(existing.c_str(), 0640), 0);
  EXPECT_TRUE(create_private_file(existing));
  EXPECT_EQ(mode_of(existing), 0640u);
  EXPECT_EQ(testing::read_file(existing), "not empty");
}

INSTANTIATE_TEST_SUITE_P(CommonUmasks, PrivateFilesUmask, ::testing::Values(mode_t{022}, mode_t{002}),
                         [](const ::testing::TestParamInfo<mode_t>& umask) {
                           const unsigned m = umask.param;
                           return "umask0" + std::to_string(m >> 6) + std::to_string((m >> 3) & 7) + std::to_string(m & 7);
                         });

// A umask that takes the owner's own bits would otherwise leave a database nobody can write.
TEST(PrivateFiles, FileIsReadWriteForItsOwnerEvenUnderAStrictUmask) {
  ScopedUmask mask(0277);
  TempDir dir;
  ASSERT_TRUE(create_private_file(dir.file("q.db")));
  EXPECT_EQ(mode_of(dir.file("q.db")), 0600u);
}

TEST(PrivateFiles, NeverCreatesThroughALinkOrWithoutItsFolder) {
  TempDir dir;
  // A link planted where the database goes is not followed: its target is not made.
  ASSERT_EQ(::symlink(dir.file("target.db").c_str(), dir.file("q.db").c_str()), 0);
  create_private_file(dir.file("q.db"));
  EXPECT_EQ(mode_of(dir.file("target.db")), 07777u);

  EXPECT_FALSE(create_private_file(dir.file("missing/q.db")));
  EXPECT_FALSE(create_private_file(""));
  EXPECT_FALSE(create_private_file(std::string("q2.db\0x", 7)));
  EXPECT_EQ(mode_of("q2.db"), 07777u);
  EXPECT_TRUE(create_parent_directories("bare.db").ok());  // no folder to make, nothing to fail
}

}  // namespace
}  // namespace quendrel::platform
