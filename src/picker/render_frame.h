// One complete picker screen: the prompt with the query, a status line, and up to
// VISIBLE_ROWS result rows with the selected one in reverse video. Every frame is drawn in
// full from the top; nothing of the previous one is reused. Stateless; thread-safe as long as
// the console is not shared.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "picker/picker_cursor.h"
#include "platform/console.h"
#include "search/search_history.h"

namespace quendrel {

// The bytes of one frame. REQUIRES: `cursor` satisfies the PickerCursor invariant for
// results.size(). Source names, commands and the query are shown with their control bytes
// made visible.
std::string build_frame(std::string_view query, const std::vector<SearchResult>& results,
                        const PickerCursor& cursor);

// Writes build_frame(...) to `console` in a single write.
void render_frame(platform::Console& console, std::string_view query,
                  const std::vector<SearchResult>& results, const PickerCursor& cursor);

}  // namespace quendrel
