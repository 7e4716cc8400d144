/*
 * Checks the cursor against a table of single moves, the window height for a range of terminal
 * sizes, a random run of moves and resizes against the invariant, and a walk to the end and back.
 */
#include "picker/picker_cursor.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace quendrel {
namespace {

// One value per cursor operation, so the random test can pick any of them by number.
enum class Op { Up, Down, PageUp, PageDown, First, Last, KeepRow };

// Dispatches an operation with the same count and window arguments every method takes.
void apply(PickerCursor& cursor, Op op, std::uint64_t count, std::uint64_t window) {
  switch (op) {
    case Op::Up: cursor.move_up(count, window); break;
    case Op::Down: cursor.move_down(count, window); break;
    case Op::PageUp: cursor.page_up(count, window); break;
    case Op::PageDown: cursor.page_down(count, window); break;
    case Op::First: cursor.first(count, window); break;
    case Op::Last: cursor.last(count, window); break;
    case Op::KeepRow: cursor.keep_row(count, window); break;
  }
}

// One move: the cursor before, the operation with its list length and window, and the expected
// cursor after.
struct CursorCase {
  const char* name;
  PickerCursor before;
  Op op;
  std::uint64_t count;
  std::uint64_t window;
  PickerCursor after;
};

TEST(PickerCursor, MovesAndKeepsTheWindowAroundTheSelection) {
  // Page down from 2 by 8 gives 10, and top becomes 10 - 7 = 3 so that 10 is the bottom row. Page
  // up from 20 gives 12, above top 15, so top follows to 12.
  const std::vector<CursorCase> cases = {
      {"up on the first row stays", {0, 0}, Op::Up, 10, 15, {0, 0}},
      {"down on the last row stays", {9, 0}, Op::Down, 10, 15, {9, 0}},
      {"down inside the window", {3, 0}, Op::Down, 30, 15, {4, 0}},
      {"down past the window scrolls by one", {14, 0}, Op::Down, 30, 15, {15, 1}},
      {"down past a window of 8 scrolls by one", {7, 0}, Op::Down, 30, 8, {8, 1}},
      {"down in a window of one row", {3, 3}, Op::Down, 30, 1, {4, 4}},
      {"down to the 250th of 250", {248, 234}, Op::Down, 250, 15, {249, 235}},
      {"up above the window scrolls by one", {5, 5}, Op::Up, 30, 15, {4, 4}},
      {"up inside the window", {7, 5}, Op::Up, 30, 15, {6, 5}},
      {"up on an empty list", {0, 0}, Op::Up, 0, 15, {0, 0}},
      {"down on an empty list", {0, 0}, Op::Down, 0, 15, {0, 0}},
      {"page down moves one window", {2, 0}, Op::PageDown, 100, 8, {10, 3}},
      {"page down stops at the last row", {95, 90}, Op::PageDown, 100, 8, {99, 92}},
      {"page up moves one window", {20, 15}, Op::PageUp, 100, 8, {12, 12}},
      {"page up stops at the first row", {5, 3}, Op::PageUp, 100, 8, {0, 0}},
      {"page down on an empty list", {0, 0}, Op::PageDown, 0, 8, {0, 0}},
      {"last row", {0, 0}, Op::Last, 250, 15, {249, 235}},
      {"first row", {249, 235}, Op::First, 250, 15, {0, 0}},
      {"last on an empty list", {0, 0}, Op::Last, 0, 15, {0, 0}},
      {"refresh keeps the row", {5, 2}, Op::KeepRow, 40, 15, {5, 2}},
      {"refresh onto a shorter list takes the last row", {20, 10}, Op::KeepRow, 3, 15, {2, 2}},
      {"refresh clamps and keeps the window's bottom row", {40, 30}, Op::KeepRow, 35, 15, {34, 30}},
      {"refresh onto an empty list", {7, 3}, Op::KeepRow, 0, 15, {0, 0}},
      {"a shorter window keeps the selection on its bottom row", {14, 0}, Op::KeepRow, 30, 8, {14, 7}},
      {"a taller window leaves the top alone", {14, 7}, Op::KeepRow, 30, 15, {14, 7}},
  };
  // Each case starts from its own before state, not from the previous case's result.
  for (const CursorCase& c : cases) {
    SCOPED_TRACE(c.name);
    PickerCursor cursor = c.before;
    apply(cursor, c.op, c.count, c.window);
    EXPECT_EQ(cursor.selection, c.after.selection);
    EXPECT_EQ(cursor.top, c.after.top);
  }
}

TEST(PickerCursor, WindowRowsLeaveRoomForThePromptAndStatusLine) {
  // Two lines go to the prompt and status line: 10 lines give 8, 16 give 14, and from 17 on the
  // rows stop at 15.
  const std::vector<std::pair<std::uint64_t, std::uint64_t>> cases = {
      {0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 2}, {10, 8}, {16, 14}, {17, 15}, {24, 15}, {200, 15}};
  for (const auto& [terminal_rows, rows] : cases) {
    EXPECT_EQ(window_rows(terminal_rows), rows) << "terminal of " << terminal_rows << " lines";
  }
}

TEST(PickerCursor, InvariantHoldsThroughRandomMovesAndResizes) {
  // A fixed seed makes the sequence the same on every run.
  std::mt19937 random(15);
  PickerCursor cursor;
  std::uint64_t count = 250;
  std::uint64_t window = 15;
  for (int i = 0; i < 5000; ++i) {
    const auto op = static_cast<Op>(random() % 7);
    // KeepRow first changes the list length (0 to 299) or the window height (1 to 20).
    if (op == Op::KeepRow) {
      // A refresh or a resize changes the list or the window underneath the cursor.
      if (random() % 2 == 0) count = random() % 300;
      else window = 1 + random() % 20;
    }
    apply(cursor, op, count, window);
    // A length of 0 must reset both fields; otherwise the three bounds of the invariant are
    // checked.
    if (count == 0) {
      ASSERT_EQ(cursor, (PickerCursor{0, 0}));
      continue;
    }
    ASSERT_LT(cursor.selection, count);
    ASSERT_LE(cursor.top, cursor.selection);
    ASSERT_LT(cursor.selection, cursor.top + window);
  }
}

TEST(PickerCursor, WalkDownAndBack) {
  const std::uint64_t count = 250;
  PickerCursor cursor;
  // 300 steps down stop at row 249, with top 249 - 14 = 235.
  for (int i = 0; i < 300; ++i) cursor.move_down(count, VISIBLE_ROWS);
  EXPECT_EQ(cursor, (PickerCursor{249, 235}));
  for (int i = 0; i < 20; ++i) cursor.move_up(count, VISIBLE_ROWS);
  // 20 rows up from 249: the window followed the selection once it reached the top row.
  EXPECT_EQ(cursor, (PickerCursor{229, 229}));
}

}  // namespace
}  // namespace quendrel
