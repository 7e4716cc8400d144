// The picker's selection and the window of visible rows over the result list. A plain value
// type; thread-safe.
//
// Invariant after every operation: for an empty list selection and top are 0; otherwise
// selection < count, top <= selection and selection < top + VISIBLE_ROWS.
#pragma once

#include <cstdint>

namespace quendrel {

// Result rows on screen at once; fixed, not taken from the console size.
inline constexpr std::uint64_t VISIBLE_ROWS = 15;

struct PickerCursor {
  std::uint64_t selection = 0;
  std::uint64_t top = 0;

  // One row up, stopping at the first; the list does not wrap around.
  void move_up(std::uint64_t count);
  // One row down, stopping at the last.
  void move_down(std::uint64_t count);
  // After the list was replaced by a refresh: keeps the row number, pulled back to the last
  // row when the list got shorter.
  void keep_row(std::uint64_t count);
  // After the query changed: back to the first row.
  void reset();

  bool operator==(const PickerCursor&) const = default;

 private:
  void clamp_and_scroll(std::uint64_t count);
};

}  // namespace quendrel
