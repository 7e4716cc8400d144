#include "picker/render_frame.h"

#include "picker/visible_text.h"

namespace quendrel {

std::string build_frame(std::string_view query, const std::vector<SearchResult>& results,
                        const PickerCursor& cursor) {
  std::string frame;
  frame.reserve(2048);

  frame += "\x1b[H\x1b[J";  // cursor home, clear to the end of the screen
  frame += "quendrel> ";
  append_visible(frame, query);
  frame += "\r\n";

  const std::uint64_t count = results.size();
  if (count == 0) {
    frame += "--- 0 results ----------------------------------------------\r\n";
    return frame;
  }
  frame += "--- ";
  frame += std::to_string(cursor.selection + 1);
  frame += '/';
  frame += std::to_string(count);
  frame += " -----------------------------------------------------\r\n";

  for (std::uint64_t i = cursor.top; i < count && i < cursor.top + VISIBLE_ROWS; ++i) {
    const bool selected = i == cursor.selection;
    frame += selected ? "\x1b[7m> " : "  ";  // reverse video on
    frame += '[';
    append_visible(frame, results[i].source);
    frame += "] ";
    append_visible(frame, results[i].cmd);
    if (selected) frame += "\x1b[0m";  // attributes off
    frame += "\r\n";
  }
  return frame;
}

void render_frame(platform::Console& console, std::string_view query,
                  const std::vector<SearchResult>& results, const PickerCursor& cursor) {
  console.write(build_frame(query, results, cursor));
}

}  // namespace quendrel
