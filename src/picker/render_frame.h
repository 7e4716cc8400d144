// One complete picker screen: the prompt with the query, a status line (the selection, the
// count, the filter mode and the keys that change it and delete the selected command, or the
// question that deletion asks), a window of result rows with the selected one in reverse
// video, the query's matches underlined, each row's host when it is another machine's and a
// mark on failed commands; and, where the terminal has lines to spare, under the list when
// and where the selected command ran, and that command in full, wrapped, when it is too long
// for its row. Every line is cut to the terminal's width and
// the frame never has more lines than the terminal, so nothing wraps or scrolls. Every frame
// is drawn in full from the top; nothing of the previous one is reused. Stateless;
// thread-safe as long as the console is not shared.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "picker/details_line.h"
#include "picker/list_filter.h"
#include "picker/picker_cursor.h"
#include "platform/console.h"
#include "search/search_history.h"

namespace quendrel {

struct FrameInput {
  std::string_view query;
  const std::vector<SearchResult>& results;
  PickerCursor cursor;
  platform::TerminalSize size{80, 24};
  SearchMode mode = SearchMode::TokenIndex;  // how the matches to underline are found
  // The command whose deletion awaits a yes or no; its question takes the status line's
  // place. Null when no question is open.
  const std::string* delete_question = nullptr;
  // What the list holds, as the status line names it: the filter, why it lists nothing (said
  // when the list is empty), and whether the repository mode is this directory's.
  ListFilter filter{};
  FilterGap gap = FilterGap::None;
  bool outside_repository = false;
  // The context of the rows shown, by row id; null or a row missing: none.
  const DetailsById* details = nullptr;
  std::string_view host{};  // this machine's: a row of another host names its own
  DetailsClock clock{};
};

// The bytes of one frame. REQUIRES: `cursor` satisfies the PickerCursor invariant for
// results.size() and window_rows(size.rows). Source names, commands and the query are shown
// with their control bytes and broken UTF-8 made visible.
std::string build_frame(const FrameInput& input);

// Writes build_frame(input) to `console` in a single write.
void render_frame(platform::Console& console, const FrameInput& input);

}  // namespace quendrel
