/*
 * Moves the selection, then lets clamp_and_scroll pull it into the list and move top just enough
 * to keep it visible.
 */
#include "picker/picker_cursor.h"

#include <algorithm>

namespace quendrel {

std::uint64_t window_rows(std::uint64_t terminal_rows) {
  // Three lines or fewer still show one row; 4 lines give 2, and 17 or more give 15.
  if (terminal_rows <= FRAME_HEADER_LINES + 1) return 1;
  return std::min(VISIBLE_ROWS, terminal_rows - FRAME_HEADER_LINES);
}

void PickerCursor::move_up(std::uint64_t count, std::uint64_t window) {
  if (selection > 0) --selection;
  clamp_and_scroll(count, window);
}

void PickerCursor::move_down(std::uint64_t count, std::uint64_t window) {
  if (selection + 1 < count) ++selection;
  clamp_and_scroll(count, window);
}

void PickerCursor::page_up(std::uint64_t count, std::uint64_t window) {
  // Compared first, so the unsigned subtraction never goes below zero.
  selection = selection > window ? selection - window : 0;
  clamp_and_scroll(count, window);
}

void PickerCursor::page_down(std::uint64_t count, std::uint64_t window) {
  selection = count > 0 ? std::min(selection + window, count - 1) : 0;
  clamp_and_scroll(count, window);
}

void PickerCursor::first(std::uint64_t count, std::uint64_t window) {
  selection = 0;
  clamp_and_scroll(count, window);
}

void PickerCursor::last(std::uint64_t count, std::uint64_t window) {
  selection = count > 0 ? count - 1 : 0;
  clamp_and_scroll(count, window);
}

void PickerCursor::keep_row(std::uint64_t count, std::uint64_t window) {
  clamp_and_scroll(count, window);
}

void PickerCursor::reset() {
  selection = 0;
  top = 0;
}

void PickerCursor::clamp_and_scroll(std::uint64_t count, std::uint64_t window) {
  if (count == 0) {
    reset();
    return;
  }
  if (window == 0) window = 1;
  // Clamping comes before scrolling, so a shorter list moves the window to its new last row.
  if (selection >= count) selection = count - 1;
  if (selection < top) {
    top = selection;
  } else if (selection >= top + window) {
    // Puts the selection on the window's bottom row: selection 15 in a window of 15 gives top 1.
    top = selection - (window - 1);
  }
}

}  // namespace quendrel
