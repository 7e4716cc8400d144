/*
 * Tests SharedReadFile and open_file on files in a temporary folder: positioned reads with short
 * and empty results, the closed state after close, a failed open or a move, and refusal of missing
 * paths and folders. It checks that size and last-write time stay as they were at open while
 * another writer appends, renames and deletes. The last test reads, appends to and creates files
 * with names beyond ASCII, through SharedReadFile, open_file and the user_files helpers.
 */
#include "platform/files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "platform/user_files.h"
#include "test_support.h"

namespace quendrel::platform {
namespace {

namespace fs = std::filesystem;

class FilesTest : public ::testing::Test {
 protected:
  // Writes `bytes` to a new file of that name in the test's folder and returns its full path.
  std::string write(const std::string& name, const std::string& bytes) {
    const std::string path = dir_.file(name);
    testing::write_file(path, bytes);
    return path;
  }
  // Sizes the buffer to `length`, then shrinks it to what read_at returned, so a short read
  // compares as the shorter string and a -1 failure as the empty string.
  static std::string read(SharedReadFile& file, std::int64_t length, std::int64_t offset) {
    std::string out(static_cast<std::size_t>(length), '\0');
    const std::int64_t n = file.read_at(out.data(), length, offset);
    out.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    return out;
  }

  testing::TempDir dir_;
};

TEST_F(FilesTest, PositionedReadsAnywhereInTheFile) {
  SharedReadFile file;
  ASSERT_TRUE(file.open(write("h", "0123456789")));
  EXPECT_TRUE(file.is_open());
  EXPECT_EQ(file.size(), 10);
  EXPECT_EQ(read(file, 4, 6), "6789");
  EXPECT_EQ(read(file, 3, 0), "012");  // reads do not depend on a moving position
  // 8 bytes asked at offset 7 of a 10-byte file: only 10 - 7 = 3 come back.
  EXPECT_EQ(read(file, 8, 7), "789");  // short read at the end
  EXPECT_EQ(read(file, 4, 10), "");
  EXPECT_EQ(read(file, 4, 500), "");

  char byte = 0;
  EXPECT_EQ(file.read_at(&byte, 0, 3), 0);
  // A zero length returns 0 without touching the buffer, while a negative offset is an error
  // rather than an empty read.
  EXPECT_EQ(file.read_at(&byte, 1, -1), -1);
}

TEST_F(FilesTest, ClosedFileHasNoSizeAndRefusesReads) {
  SharedReadFile file;
  char byte = 0;
  EXPECT_EQ(file.read_at(&byte, 1, 0), -1);
  ASSERT_TRUE(file.open(write("h", "abc")));
  file.close();
  EXPECT_FALSE(file.is_open());
  EXPECT_EQ(file.size(), 0);
  EXPECT_EQ(file.read_at(&byte, 1, 0), -1);
  file.close();
}

TEST_F(FilesTest, OnlyExistingRegularFilesOpen) {
  SharedReadFile file;
  ASSERT_TRUE(file.open(write("h", "abc")));
  // A failed open leaves the file closed, not holding the previous one.
  EXPECT_FALSE(file.open((dir_.path() / "missing").string()));
  EXPECT_FALSE(file.is_open());
  EXPECT_EQ(file.size(), 0);
  fs::create_directories(dir_.path() / "sub");
  // A folder exists but is not a regular file, so open refuses it; an empty regular file opens
  // with size 0.
  EXPECT_FALSE(file.open(dir_.file("sub")));
  ASSERT_TRUE(file.open(write("empty", "")));
  EXPECT_EQ(file.size(), 0);
}

TEST_F(FilesTest, SizeIsTakenAtOpenWhileOthersAppendRenameAndDelete) {
  const std::string path = write("h", "first\n");
  SharedReadFile file;
  ASSERT_TRUE(file.open(path));

  // The shell goes on writing while we hold the file.
  {
    std::ofstream append(path, std::ios::binary | std::ios::app);
    ASSERT_TRUE(append.is_open());
    append << "second\n";
  }
  // The file now holds 13 bytes, but the size stays the 6 taken at open, and reads give only those
  // 6.
  EXPECT_EQ(file.size(), 6);
  EXPECT_EQ(read(file, 6, 0), "first\n");

  std::error_code ec;
  fs::rename(path, dir_.path() / "renamed", ec);
  EXPECT_FALSE(ec) << ec.message();
  fs::remove(dir_.path() / "renamed", ec);
  EXPECT_FALSE(ec) << ec.message();
  // The open handle still reads the original bytes after its path has been renamed and removed.
  EXPECT_EQ(read(file, 6, 0), "first\n");
}

// The readers compare it with the wall clock: it must be the Unix-epoch time of the last
// write, as of the open, on both systems.
TEST_F(FilesTest, LastWriteTimeIsTakenAtOpen) {
  using namespace std::chrono;
  const std::string path = write("h", "first\n");
  // A whole-second time converts exactly to nanoseconds, so the comparison below can be exact.
  const sys_seconds when = sys_days{year{2021} / 3 / 4} + hours{5} + minutes{6} + seconds{7};
  fs::last_write_time(path, fs::file_time_type::clock::from_sys(when));
  SharedReadFile file;
  ASSERT_TRUE(file.open(path));
  ASSERT_TRUE(file.modified_ns().has_value());
  EXPECT_EQ(*file.modified_ns(), when.time_since_epoch().count() * 1'000'000'000LL);

  {
    std::ofstream append(path, std::ios::binary | std::ios::app);
    append << "second\n";
  }
  // The append changes the time on disk but not the value taken at open; only the reopen below
  // sees it, checked against the wall clock to within 60 seconds.
  EXPECT_EQ(*file.modified_ns(), when.time_since_epoch().count() * 1'000'000'000LL);
  file.close();
  EXPECT_FALSE(file.modified_ns().has_value());
  ASSERT_TRUE(file.open(path));
  const auto now_ns = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
  EXPECT_LT(std::abs(*file.modified_ns() - now_ns), 60'000'000'000LL);  // just written
}

TEST_F(FilesTest, MoveTransfersOwnership) {
  SharedReadFile a;
  ASSERT_TRUE(a.open(write("h", "abc")));
  SharedReadFile b(std::move(a));
  EXPECT_FALSE(a.is_open());
  EXPECT_EQ(a.size(), 0) << "a moved-from file is closed, size included";
  EXPECT_EQ(b.size(), 3);
  SharedReadFile c;
  ASSERT_TRUE(c.open(write("i", "held before")));
  // Move assignment replaces the file c held, so c now reports b's size of 3 and reads b's bytes.
  c = std::move(b);
  EXPECT_FALSE(b.is_open());
  EXPECT_EQ(c.size(), 3);
  EXPECT_EQ(read(c, 3, 0), "abc");
}

TEST_F(FilesTest, NamesBeyondAsciiOpenForReadingAndWriting) {
  // Japanese and Cyrillic together: no ANSI code page holds both.
  const std::string history = write("\xe5\xb1\xa5\xe6\xad\xb4 \xd0\x98\xd0\xb2\xd0\xb0\xd0\xbd.txt", "ls\n");
  SharedReadFile file;
  ASSERT_TRUE(file.open(history));
  EXPECT_EQ(read(file, 3, 0), "ls\n");

  std::FILE* read_back = open_file(history, "rb");
  ASSERT_NE(read_back, nullptr);
  char buffer[8] = {};
  EXPECT_EQ(std::fread(buffer, 1, sizeof buffer, read_back), 3u);
  std::fclose(read_back);

  const std::string recorder = dir_.file("Jos\xc3\xa9 \xe6\x97\xa5.txt");
  EXPECT_TRUE(append_to_file(recorder, "dir\r\n"));
  EXPECT_TRUE(append_to_file(recorder, "cd \xc3\x9c\r\n"));
  EXPECT_EQ(write_new_file(dir_.file("\xd0\xbd\xd0\xbe\xd0\xb2.toml"), "x = 1\n"), NewFileResult::Written);
  EXPECT_EQ(testing::read_file(recorder), "dir\r\ncd \xc3\x9c\r\n");
  EXPECT_EQ(testing::read_file(dir_.file("\xd0\xbd\xd0\xbe\xd0\xb2.toml")), "x = 1\n");

  // errno is cleared first so the ENOENT below comes from this failed open_file.
  errno = 0;
  EXPECT_EQ(open_file(dir_.file("missing \xe6\x97\xa5"), "rb"), nullptr);
  EXPECT_EQ(errno, ENOENT);
}

}  // namespace
}  // namespace quendrel::platform
