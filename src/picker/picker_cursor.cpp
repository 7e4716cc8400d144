#include "picker/picker_cursor.h"

namespace quendrel {

void PickerCursor::move_up(std::uint64_t count) {
  if (selection > 0) --selection;
  clamp_and_scroll(count);
}

void PickerCursor::move_down(std::uint64_t count) {
  if (selection + 1 < count) ++selection;
  clamp_and_scroll(count);
}

void PickerCursor::keep_row(std::uint64_t count) { clamp_and_scroll(count); }

void PickerCursor::reset() {
  selection = 0;
  top = 0;
}

void PickerCursor::clamp_and_scroll(std::uint64_t count) {
  if (count == 0) {
    reset();
    return;
  }
  if (selection >= count) selection = count - 1;
  if (selection < top) {
    top = selection;
  } else if (selection >= top + VISIBLE_ROWS) {
    top = selection - (VISIBLE_ROWS - 1);
  }
}

}  // namespace quendrel
