#include "search/grown_array.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <utility>

namespace quendrel {
namespace {

// The copy of the history trusts a refused growth to leave the array as it was: it then
// gives up the copy and SQLite answers.
TEST(GrownArrayTest, GrowsToItsLimitAndRefusesPastIt) {
  struct Case {
    std::size_t max_size;
    std::size_t first;   // elements added by the first extend
    std::size_t second;  // then by the second, which fails when past max_size
  };
  const Case cases[] = {
      {1, 1, 1},
      {1000, 999, 1},
      {1000, 999, 2},
      {100000, 70000, 40000},  // several commit steps
      {100000, 0, 100001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.max_size << " " << c.first << " " << c.second);
    GrownArray<std::uint32_t> array(c.max_size);
    if (c.first > 0) {
      std::uint32_t* added = array.extend(c.first);
      ASSERT_NE(added, nullptr);
      for (std::size_t i = 0; i < c.first; ++i) added[i] = static_cast<std::uint32_t>(i * 7);
    }
    const bool fits = c.first + c.second <= c.max_size;
    EXPECT_EQ(array.extend(c.second) != nullptr, fits);
    EXPECT_EQ(array.size(), fits ? c.first + c.second : c.first);
    for (std::size_t i = 0; i < c.first; ++i) {
      ASSERT_EQ(array[i], i * 7) << "at " << i;
    }
    EXPECT_EQ(array.push_back(1), array.size() < c.max_size);
  }
}

TEST(GrownArrayTest, MoveHandsOverTheElements) {
  GrownArray<char> first(1 << 20);
  for (char c : {'a', 'b', 'c'}) ASSERT_TRUE(first.push_back(c));
  GrownArray<char> second = std::move(first);
  EXPECT_TRUE(first.empty());  // NOLINT(bugprone-use-after-move): the moved-from state is the point
  ASSERT_EQ(second.size(), 3u);
  EXPECT_EQ(std::string_view(second.data(), second.size()), "abc");
  second = GrownArray<char>(4);
  EXPECT_TRUE(second.empty());
  EXPECT_TRUE(second.push_back('x'));
}

}  // namespace
}  // namespace quendrel
