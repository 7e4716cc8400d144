#include "platform/process_directory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/machine.h"
#include "test_support.h"

namespace quendrel::platform {
namespace {

// The directory is read from outside the process (its /proc link, its PEB), so reading this
// process's own shows the same as what a recorder sees of its shell.
TEST(ProcessDirectory, FollowsTheProcessIntoADirectoryWithAnyName) {
  const std::filesystem::path before = std::filesystem::current_path();
  testing::TempDir dir;
  const std::filesystem::path inside = std::filesystem::path(dir.path()) / std::filesystem::path(u8"r\u00e9pertoire \u65e5\u672c");
  std::filesystem::create_directory(inside);
  std::filesystem::current_path(inside);
  const std::u8string expected = std::filesystem::current_path().u8string();
  const std::optional<std::string> seen = process_current_directory(current_process_id());
  std::filesystem::current_path(before);
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(*seen, std::string(expected.begin(), expected.end()));
  EXPECT_NE(seen->find("r\xc3\xa9pertoire \xe6\x97\xa5\xe6\x9c\xac"), std::string::npos);
}

TEST(ProcessDirectory, NothingForAProcessThatDoesNotExist) {
  EXPECT_FALSE(process_current_directory(0x7ffffff0).has_value());
}

}  // namespace
}  // namespace quendrel::platform
