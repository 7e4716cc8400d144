#include "picker/picker_cursor.h"

#include <gtest/gtest.h>

#include <vector>

namespace quendrel {
namespace {

enum class Op { Up, Down, KeepRow };

struct CursorCase {
  const char* name;
  PickerCursor before;
  Op op;
  std::uint64_t count;
  PickerCursor after;
};

TEST(PickerCursor, MovesAndKeepsTheWindowAroundTheSelection) {
  const std::vector<CursorCase> cases = {
      {"up on the first row stays", {0, 0}, Op::Up, 10, {0, 0}},
      {"down on the last row stays", {9, 0}, Op::Down, 10, {9, 0}},
      {"down inside the window", {3, 0}, Op::Down, 30, {4, 0}},
      {"down past the window scrolls by one", {14, 0}, Op::Down, 30, {15, 1}},
      {"down to the 250th of 250", {248, 234}, Op::Down, 250, {249, 235}},
      {"up above the window scrolls by one", {5, 5}, Op::Up, 30, {4, 4}},
      {"up inside the window", {7, 5}, Op::Up, 30, {6, 5}},
      {"up on an empty list", {0, 0}, Op::Up, 0, {0, 0}},
      {"down on an empty list", {0, 0}, Op::Down, 0, {0, 0}},
      {"refresh keeps the row", {5, 2}, Op::KeepRow, 40, {5, 2}},
      {"refresh onto a shorter list takes the last row", {20, 10}, Op::KeepRow, 3, {2, 2}},
      {"refresh clamps and keeps the window's bottom row", {40, 30}, Op::KeepRow, 35, {34, 30}},
      {"refresh onto an empty list", {7, 3}, Op::KeepRow, 0, {0, 0}},
  };
  for (const CursorCase& c : cases) {
    SCOPED_TRACE(c.name);
    PickerCursor cursor = c.before;
    switch (c.op) {
      case Op::Up:
        cursor.move_up(c.count);
        break;
      case Op::Down:
        cursor.move_down(c.count);
        break;
      case Op::KeepRow:
        cursor.keep_row(c.count);
        break;
    }
    EXPECT_EQ(cursor.selection, c.after.selection);
    EXPECT_EQ(cursor.top, c.after.top);
  }
}

TEST(PickerCursor, InvariantHoldsThroughAWalkDownAndBack) {
  const std::uint64_t count = 250;
  PickerCursor cursor;
  auto check = [&] {
    ASSERT_LT(cursor.selection, count);
    ASSERT_LE(cursor.top, cursor.selection);
    ASSERT_LT(cursor.selection, cursor.top + VISIBLE_ROWS);
  };
  for (int i = 0; i < 300; ++i) {
    cursor.move_down(count);
    check();
  }
  EXPECT_EQ(cursor, (PickerCursor{249, 235}));
  for (int i = 0; i < 20; ++i) {
    cursor.move_up(count);
    check();
  }
  // 20 rows up from 249: the window followed the selection once it reached the top row.
  EXPECT_EQ(cursor, (PickerCursor{229, 229}));
}

}  // namespace
}  // namespace quendrel
