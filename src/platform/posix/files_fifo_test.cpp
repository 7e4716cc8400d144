#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "test_support.h"

namespace quendrel::platform {
namespace {

// A FIFO left where a history file used to be has no writer: opening it must fail at once
// instead of blocking the sync thread (and with it the program's exit) forever.
TEST(PosixSharedReadFile, FifoIsRefusedWithoutBlocking) {
  testing::TempDir dir;
  const std::string path = dir.file("fifo");
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  SharedReadFile file;
  EXPECT_FALSE(file.open(path));
  EXPECT_FALSE(file.is_open());
}

}  // namespace
}  // namespace quendrel::platform
