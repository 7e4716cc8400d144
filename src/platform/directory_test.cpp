/*
 * Checks list_directory against real files in a temporary folder: which entries it keeps, the
 * sizes and times it reports, that listing unchanged files twice gives equal results, and that a
 * missing folder is told apart from an empty readable one. Listings are sorted by name before
 * comparing, since they come in no particular order.
 */
#include "platform/directory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "platform/paths.h"
#include "test_support.h"

namespace quendrel::platform {
namespace {

// Takes the vector by value so a temporary can be passed straight in; ordering by name alone is
// enough because names in one folder are distinct.
std::vector<DirectoryFile> sorted(std::vector<DirectoryFile> files) {
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  return files;
}

TEST(ListDirectory, GivesTheMatchingRegularFilesWithTheirSizes) {
  testing::TempDir dir;
  testing::write_file(dir.file("a.journal"), "abc");
  testing::write_file(dir.file("b.journal"), "");
  testing::write_file(dir.file("c.txt"), "x");
  testing::write_file(dir.file("d.journal.tmp"), "x");
  create_directories(dir.file("folder.journal"));
  // Seeded with a stale entry to show the call clears the vector first; only a.journal and
  // b.journal remain, since c.txt lacks the suffix, d.journal.tmp ends in .tmp and folder.journal
  // is a folder.
  std::vector<DirectoryFile> files{{"stale", 1, 1}};
  ASSERT_EQ(list_directory(dir.path().string(), ".journal", files), ListStatus::Listed);
  files = sorted(files);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].name, "a.journal");
  EXPECT_EQ(files[0].size, 3);
  // A file written just now has a time near the clock's now, in the same unit.
  const std::int64_t now = file_time_now();
  EXPECT_LT(std::abs(now - files[0].mtime), 5 * FILE_TIME_TICKS_PER_SECOND) << now << " " << files[0].mtime;
  EXPECT_EQ(files[1].name, "b.journal");
  EXPECT_EQ(files[1].size, 0);

  // Unchanged files list the same; a grown one shows its new size.
  std::vector<DirectoryFile> again;
  ASSERT_EQ(list_directory(dir.path().string(), ".journal", again), ListStatus::Listed);
  EXPECT_EQ(sorted(again), files);
  testing::write_file(dir.file("a.journal"), "abcdef");
  ASSERT_EQ(list_directory(dir.path().string(), ".journal", again), ListStatus::Listed);
  EXPECT_EQ(sorted(again)[0].size, 6);
}

TEST(ListDirectory, TellsAMissingFolderApart) {
  testing::TempDir dir;
  std::vector<DirectoryFile> files;
  EXPECT_EQ(list_directory(dir.file("absent"), ".journal", files), ListStatus::Missing);
  testing::write_file(dir.file("plain"), "x");
  // A path naming a plain file is Missing rather than Failed, and gives no files.
  EXPECT_EQ(list_directory(dir.file("plain"), ".journal", files), ListStatus::Missing);
  EXPECT_TRUE(files.empty());
  EXPECT_EQ(list_directory(dir.path().string(), ".journal", files), ListStatus::Listed);
  EXPECT_TRUE(files.empty());
}

}  // namespace
}  // namespace quendrel::platform
