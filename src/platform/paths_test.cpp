#include "platform/paths.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace quendrel::platform {
namespace {

struct JoinCase {
  const char* dir;
  const char* name;
  const char* joined;
};

struct ParentCase {
  const char* path;
  const char* parent;
};

#ifdef _WIN32
const JoinCase JOIN_CASES[] = {
    {"C:\\tools", "quendrel.toml", "C:\\tools\\quendrel.toml"},
    {"C:\\tools\\", "quendrel.toml", "C:\\tools\\quendrel.toml"},
    {"C:\\tools/", "x", "C:\\tools/x"},
    {"C:", "quendrel.db", "C:quendrel.db"},
    {"", "quendrel.db", "quendrel.db"},
    {"C:\\tools", "D:\\other\\x.dll", "D:\\other\\x.dll"},
    {"C:\\tools", "\\top\\x", "C:\\top\\x"},
    {"\\\\server\\share", "x", "\\\\server\\share\\x"},
};
const ParentCase PARENT_CASES[] = {
    {"C:\\tools\\quendrel.exe", "C:\\tools"},
    {"C:\\x.db", "C:\\"},
    {"C:\\", "C:\\"},
    {"data\\quendrel.db", "data"},
    {"data/sub/quendrel.db", "data/sub"},
    {"quendrel.db", ""},
    {"", ""},
};
#else
const JoinCase JOIN_CASES[] = {
    {"/opt/tools", "quendrel.toml", "/opt/tools/quendrel.toml"},
    {"/opt/tools/", "quendrel.toml", "/opt/tools/quendrel.toml"},
    {"", "quendrel.db", "quendrel.db"},
    {"/opt/tools", "/etc/x", "/etc/x"},
    {"rel", "x", "rel/x"},
};
const ParentCase PARENT_CASES[] = {
    {"/opt/tools/quendrel", "/opt/tools"},
    {"/x.db", "/"},
    {"/", "/"},
    {"data/quendrel.db", "data"},
    {"data//quendrel.db", "data"},
    {"quendrel.db", ""},
    {"", ""},
};
#endif

TEST(Paths, JoinFollowsThePlatformSyntax) {
  for (const auto& c : JOIN_CASES) {
    EXPECT_EQ(join_path(c.dir, c.name), c.joined) << c.dir << " + " << c.name;
  }
}

TEST(Paths, ParentDropsTheLastComponentAndKeepsTheRoot) {
  for (const auto& c : PARENT_CASES) {
    EXPECT_EQ(parent_path(c.path), c.parent) << c.path;
  }
}

TEST(Paths, StatusTellsFilesDirectoriesAndMissingPaths) {
  testing::TempDir dir;
  const std::string file = dir.file("f.txt");
  testing::write_file(file, "x");
  EXPECT_EQ(path_status(file), PathStatus::Exists);
  EXPECT_EQ(path_status(dir.path().string()), PathStatus::Exists);
  EXPECT_EQ(path_status(dir.file("missing")), PathStatus::Missing);
  EXPECT_EQ(path_status(join_path(dir.file("missing"), "deeper")), PathStatus::Missing);
  EXPECT_TRUE(is_regular_file(file));
  EXPECT_FALSE(is_regular_file(dir.path().string()));
  EXPECT_FALSE(is_regular_file(dir.file("missing")));
}

TEST(Paths, CreateDirectoriesMakesEveryMissingLevel) {
  testing::TempDir dir;
  const std::string deep = join_path(join_path(dir.file("a"), "b"), "c");
  create_directories(deep);
  EXPECT_EQ(path_status(deep), PathStatus::Exists);
  EXPECT_FALSE(is_regular_file(deep));
  create_directories(deep);  // existing levels are fine
  EXPECT_EQ(path_status(deep), PathStatus::Exists);
}

TEST(Paths, ExecutablePathNamesThisTest) {
  const std::string exe = executable_path();
  ASSERT_FALSE(exe.empty());
  EXPECT_TRUE(is_regular_file(exe));
  EXPECT_NE(exe.find("platform_test"), std::string::npos);
}

}  // namespace
}  // namespace quendrel::platform
