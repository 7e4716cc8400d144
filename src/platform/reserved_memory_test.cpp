#include "platform/reserved_memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>

namespace quendrel::platform {
namespace {

constexpr std::size_t MIB = std::size_t{1} << 20;

TEST(ReservedMemoryTest, GrowsInPlaceKeepingItsContents) {
  ReservedMemory memory = ReservedMemory::reserve(8 * MIB);
  ASSERT_TRUE(memory.valid());
  EXPECT_GE(memory.reserved(), 8 * MIB);
  EXPECT_EQ(memory.committed(), 0u);
  char* const base = memory.data();

  // Each step writes up to its end and checks what the earlier ones wrote, at the same address.
  std::size_t written = 0;
  for (std::size_t bytes : {std::size_t{1}, std::size_t{5000}, 3 * MIB + 17, 8 * MIB}) {
    ASSERT_TRUE(memory.commit(bytes)) << bytes;
    EXPECT_EQ(memory.data(), base) << "a commit must never move the buffer";
    EXPECT_GE(memory.committed(), bytes);
    for (std::size_t i = 0; i < written; i += 4093) {
      ASSERT_EQ(memory.data()[i], static_cast<char>(i % 251)) << "lost at " << i << " after " << bytes;
    }
    for (std::size_t i = written; i < bytes; ++i) {
      ASSERT_EQ(memory.data()[i], 0) << "fresh memory must read as zero at " << i;
      memory.data()[i] = static_cast<char>(i % 251);
    }
    written = bytes;
  }
  EXPECT_TRUE(memory.commit(10)) << "a smaller commit is already satisfied";
  EXPECT_EQ(memory.committed(), 8 * MIB);
}

TEST(ReservedMemoryTest, RefusesToCommitPastTheReservation) {
  ReservedMemory memory = ReservedMemory::reserve(MIB);
  ASSERT_TRUE(memory.valid());
  ASSERT_TRUE(memory.commit(100));
  const std::size_t committed = memory.committed();
  EXPECT_FALSE(memory.commit(memory.reserved() + 1));
  EXPECT_EQ(memory.committed(), committed);
  EXPECT_TRUE(memory.commit(memory.reserved()));
}

TEST(ReservedMemoryTest, EmptyReservationAndMoves) {
  EXPECT_FALSE(ReservedMemory::reserve(0).valid());
  ReservedMemory empty;
  EXPECT_FALSE(empty.valid());
  EXPECT_FALSE(empty.commit(1));

  ReservedMemory first = ReservedMemory::reserve(MIB);
  ASSERT_TRUE(first.commit(10));
  std::memcpy(first.data(), "quendrel", 9);
  ReservedMemory second = std::move(first);
  EXPECT_FALSE(first.valid());  // NOLINT(bugprone-use-after-move): the moved-from state is the point
  EXPECT_EQ(first.committed(), 0u);
  ASSERT_TRUE(second.valid());
  EXPECT_STREQ(second.data(), "quendrel");
  second = ReservedMemory::reserve(2 * MIB);  // gives the first range back
  EXPECT_EQ(second.committed(), 0u);
  EXPECT_TRUE(second.commit(2 * MIB));
}

}  // namespace
}  // namespace quendrel::platform
