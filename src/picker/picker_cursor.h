// The picker's selection and the window of visible rows over the result list. A plain value
// type; thread-safe.
//
// Every operation takes the list's `count` and the window's height in rows (`window`, at
// least 1; see window_rows). Invariant after each: for an empty list selection and top are 0;
// otherwise selection < count, top <= selection and selection < top + window.
#pragma once

#include <cstdint>

namespace quendrel {

// Most result rows on screen at once; fewer when the terminal is short.
inline constexpr std::uint64_t VISIBLE_ROWS = 15;

// Lines of the frame that are not result rows: the prompt and the status line.
inline constexpr std::uint64_t FRAME_HEADER_LINES = 2;

// Result rows a terminal of `terminal_rows` lines shows: VISIBLE_ROWS, or fewer so that the
// prompt, the status line and the rows fit; never less than one.
std::uint64_t window_rows(std::uint64_t terminal_rows);

struct PickerCursor {
  std::uint64_t selection = 0;
  std::uint64_t top = 0;

  // One row up, stopping at the first; the list does not wrap around.
  void move_up(std::uint64_t count, std::uint64_t window);
  // One row down, stopping at the last.
  void move_down(std::uint64_t count, std::uint64_t window);
  // One window up or down, stopping at the first or last row.
  void page_up(std::uint64_t count, std::uint64_t window);
  void page_down(std::uint64_t count, std::uint64_t window);
  // The first or the last row.
  void first(std::uint64_t count, std::uint64_t window);
  void last(std::uint64_t count, std::uint64_t window);
  // After the list was replaced by a refresh, or the window changed height: keeps the row
  // number, pulled back to the last row when the list got shorter, and moves the window just
  // enough to show it.
  void keep_row(std::uint64_t count, std::uint64_t window);
  // After the query changed: back to the first row.
  void reset();

  bool operator==(const PickerCursor&) const = default;

 private:
  void clamp_and_scroll(std::uint64_t count, std::uint64_t window);
};

}  // namespace quendrel
