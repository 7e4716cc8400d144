// The picker's screen session and input loop, independent of where keys, results and
// change notices come from, so that it can be driven by a scripted console in tests.
// Runs on the caller's thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "picker/list_filter.h"
#include "picker/details_line.h"
#include "platform/console.h"
#include "platform/event.h"
#include "search/command_details.h"
#include "search/search_history.h"

namespace quendrel {

// Limit passed to every search the picker runs.
inline constexpr std::uint64_t PICKER_RESULT_LIMIT = 250;

// What the loop needs besides the console: the search and the sync scheduler's signals.
class PickerBackend {
 public:
  virtual ~PickerBackend() = default;
  // Best first, at most PICKER_RESULT_LIMIT entries, found by the given kind of search
  // among the commands `filter` lists.
  virtual std::vector<SearchResult> search(const std::string& query, SearchMode mode, const ListFilter& filter) = 0;
  // The kind of search the screen starts with.
  virtual SearchMode search_mode() const = 0;
  // The filter the screen opens with.
  virtual ListFilter initial_filter() const = 0;
  // Why `mode` may list nothing here: no value to filter by, or no command with a context.
  virtual FilterGap filter_gap(FilterMode mode) = 0;
  // Whether the directory is in no repository, so that the repository mode is the directory's.
  virtual bool outside_repository() const = 0;
  // Where, when and how the stored row `id` ran; nothing when it has no context.
  virtual std::optional<CommandDetails> details(std::int64_t id) = 0;
  // This machine's host name: rows of other hosts show theirs.
  virtual const std::string& host() const = 0;
  // The wall clock, for "5 min ago".
  virtual DetailsClock clock() = 0;
  // Asks the sync thread for one more pass.
  virtual void request_sync() = 0;
  // Signalled when new history was stored; may be null (no refreshes then).
  virtual const platform::Event* change_event() = 0;
  virtual void reset_change_event() = 0;
  // Deletes every stored row of `cmd` and keeps it from being stored again; later searches
  // leave it out at once, though the write may still be under way.
  virtual void forget(const std::string& cmd) = 0;
};

// Runs one picker session on the open `console`: alternate screen and hidden cursor while it
// runs, both undone on every way out. Searches `initial_query`, asks for a sync pass, draws
// at the console's size, then handles keys, change notices and size changes (each redraws at
// once) until Enter on a result (true, with that result's command in `picked_command`), Enter
// on an empty list, Escape, Ctrl+C or a failed wait (false, `picked_command` untouched).
// Typed characters beyond ASCII join the query as UTF-8; Backspace takes off one whole
// character; Home and End select the first and last result, Page Up and Page Down move by
// one window. Ctrl+R changes the filter mode (all, directory, repository, session, host, and
// round again) and Ctrl+X hides or shows the failed commands; Ctrl+S changes the kind of
// search for the rest of the session (token, simple, fuzzy, and round again); each searches
// again, the query kept and the first row selected. Delete or Ctrl+D on a selected row asks on the status line whether to delete
// its command; the next key answers: y (or Y) deletes it through the backend and the list
// is searched again, any other key (Enter and Escape included) only closes the question.
// Modifier keys pressed alone do not answer.
bool run_picker_loop(platform::Console& console, PickerBackend& backend,
                     std::string_view initial_query, std::string& picked_command);

}  // namespace quendrel
