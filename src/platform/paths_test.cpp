/*
 * Checks the path helpers against the platform's syntax and against a real file system. Join and
 * parent cases sit in per-platform tables that one loop per test walks, so a new case is one more
 * row. The file-system tests each work inside a fresh testing::TempDir and build their paths with
 * join_path, so they also exercise joining on real names. The names beyond ASCII go through the
 * same calls, and the result is confirmed independently through std::filesystem.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "test_support.h"

namespace quendrel::platform {
namespace {

// One row of a join test: the two inputs and the exact string join_path must give.
struct JoinCase {
  const char* dir;
  const char* name;
  const char* joined;
};

// One row of a parent test: the input path and the exact string parent_path must give.
struct ParentCase {
  const char* path;
  const char* parent;
};

#ifdef _WIN32
// A bare drive "C:" gets no separator, so the result is drive-relative, and a name starting with
// "\" keeps only the drive of dir.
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
// A root such as "C:\" is its own parent. Both separators count, and each kept separator is left
// as written.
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
// POSIX has no root names: an absolute name replaces dir whole, and a relative dir is joined like
// any other.
const JoinCase JOIN_CASES[] = {
    {"/opt/tools", "quendrel.toml", "/opt/tools/quendrel.toml"},
    {"/opt/tools/", "quendrel.toml", "/opt/tools/quendrel.toml"},
    {"", "quendrel.db", "quendrel.db"},
    {"/opt/tools", "/etc/x", "/etc/x"},
    {"rel", "x", "rel/x"},
};
// "data//quendrel.db" gives "data" because every separator before the last component is dropped,
// not just one.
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
    // Only value is compared; these inputs convert, so error stays empty. The streamed message
    // names the failing row.
    EXPECT_EQ(join_path(c.dir, c.name).value, c.joined) << c.dir << " + " << c.name;
  }
}

TEST(Paths, ParentDropsTheLastComponentAndKeepsTheRoot) {
  for (const auto& c : PARENT_CASES) {
    EXPECT_EQ(parent_path(c.path).value, c.parent) << c.path;
  }
}

TEST(Paths, StatusTellsFilesDirectoriesAndMissingPaths) {
  testing::TempDir dir;
  const std::string file = dir.file("f.txt");
  testing::write_file(file, "x");
  EXPECT_EQ(path_status(file).value, PathStatus::Exists);
  EXPECT_EQ(path_status(dir.path().string()).value, PathStatus::Exists);
  EXPECT_EQ(path_status(dir.file("missing")).value, PathStatus::Missing);
  // A path whose parent is missing still reports Missing, not Error.
  EXPECT_EQ(path_status(join_path(dir.file("missing"), "deeper").value).value, PathStatus::Missing);
  EXPECT_TRUE(is_regular_file(file).value);
  EXPECT_FALSE(is_regular_file(dir.path().string()).value);
  EXPECT_FALSE(is_regular_file(dir.file("missing")).value);
}

TEST(Paths, CreateDirectoriesMakesEveryMissingLevel) {
  testing::TempDir dir;
  const std::string deep = join_path(join_path(dir.file("a"), "b").value, "c").value;
  EXPECT_TRUE(create_directories(deep).ok());
  EXPECT_EQ(path_status(deep).value, PathStatus::Exists);
  EXPECT_FALSE(is_regular_file(deep).value);
  // A second call over levels that already exist must still succeed.
  EXPECT_TRUE(create_directories(deep).ok()) << "existing levels are fine";
  EXPECT_EQ(path_status(deep).value, PathStatus::Exists);
}

TEST(Paths, CreateParentDirectoriesMakesRoomForTheFileOnly) {
  testing::TempDir dir;
  const std::string nested = join_path(join_path(dir.file("one"), "two").value, "three").value;
  const std::string file = join_path(nested, "q.db").value;
  EXPECT_TRUE(create_parent_directories(file).ok());
  EXPECT_EQ(path_status(nested).value, PathStatus::Exists);
  // The file's own name is never treated as a directory to create.
  EXPECT_EQ(path_status(file).value, PathStatus::Missing) << "the file itself is not made";
  EXPECT_TRUE(create_parent_directories(file).ok()) << "already there";
  // A bare name has an empty parent, so create_parent_directories returns success without creating
  // anything.
  EXPECT_TRUE(create_parent_directories("bare.db").ok()) << "nothing to create";
  EXPECT_EQ(path_status("bare.db").value, PathStatus::Missing);
}

#ifdef _WIN32
TEST(Paths, AnUnconvertiblePathIsAResult) {
  // Windows allows a lone surrogate in a file name; UTF-8 has no form for it.
  std::string narrow;
  std::string error;
  EXPECT_FALSE(to_narrow_path(std::wstring(1, static_cast<wchar_t>(0xD800)), narrow, &error));
  EXPECT_EQ(error, "quendrel: a path cannot be converted to UTF-8");
  std::wstring wide;
  EXPECT_FALSE(to_wide_path("C:\\Jos\xe9", wide, &error)) << "Latin-1, not UTF-8";
  EXPECT_EQ(error, "quendrel: a path is not valid UTF-8");
  // join_path converts its inputs, so a bad name comes back as error instead of a joined value.
  EXPECT_EQ(join_path("C:\\x", "Jos\xe9").error, "quendrel: a path is not valid UTF-8");
  EXPECT_TRUE(to_wide_path("C:\\Jos\xc3\xa9\\\xe6\x97\xa5", wide));
  EXPECT_EQ(wide, L"C:\\Jos\u00e9\\\u65e5");
}
#endif

// Letters that no single ANSI code page holds together: on Windows every path goes through
// the wide API as UTF-8 converted, whatever the code page.
const char* const NON_ASCII_FOLDER = "Jos\xc3\xa9 M\xc3\xbcller \xd0\x98\xd0\xb2\xd0\xb0\xd0\xbd \xe6\x97\xa5\xe6\x9c\xac";

TEST(Paths, NamesBeyondAsciiReachTheFileSystem) {
  testing::TempDir dir;
  const std::string folder = dir.file(NON_ASCII_FOLDER);
  const std::string deep = join_path(folder, "\xd0\xb4\xd0\xb0\xd0\xbd\xd0\xbd\xd1\x8b\xd0\xb5").value;
  const std::string file = join_path(deep, "\xe5\xb1\xa5\xe6\xad\xb4.txt").value;
  // parent_path must invert join_path exactly for multi-byte names.
  EXPECT_EQ(parent_path(file).value, deep);
  ASSERT_TRUE(create_parent_directories(file).ok());
  // std::filesystem confirms the directory exists under the intended name, independently of
  // path_status.
  EXPECT_TRUE(std::filesystem::is_directory(testing::utf8_path(deep))) << "made under its own name";
  EXPECT_EQ(path_status(deep).value, PathStatus::Exists);
  EXPECT_EQ(path_status(file).value, PathStatus::Missing);

  // Writing through the test helper shows the created directories really hold a file under a
  // multi-byte name.
  testing::write_file(file, "echo \xc3\xa9\n");
  EXPECT_EQ(path_status(file).value, PathStatus::Exists);
  EXPECT_TRUE(is_regular_file(file).value);
  EXPECT_FALSE(is_regular_file(deep).value);
}
TEST(Paths, ExecutablePathNamesThisTest) {
  const std::string exe = executable_path();
  ASSERT_FALSE(exe.empty());
  EXPECT_TRUE(is_regular_file(exe).value);
  // The running test binary's own name is expected to contain this text.
  EXPECT_NE(exe.find("platform_test"), std::string::npos);
}

}  // namespace
}  // namespace quendrel::platform
