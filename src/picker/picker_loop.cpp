#include "picker/picker_loop.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "picker/picker_cursor.h"
#include "picker/render_frame.h"
#include "platform/utf8.h"

namespace quendrel {
namespace {

// Shows the alternate screen with the cursor hidden for as long as it lives, so that every
// way out of the loop (an exception included) gives the user's screen back.
class ScreenSession {
 public:
  explicit ScreenSession(platform::Console& console) : console_(console) {
    console_.write("\x1b[?1049h"   // alternate screen
                   "\x1b[?25l");   // hide cursor
  }
  ~ScreenSession() {
    console_.write("\x1b[?25h"     // show cursor
                   "\x1b[?1049l"); // back to the main screen
  }
  ScreenSession(const ScreenSession&) = delete;
  ScreenSession& operator=(const ScreenSession&) = delete;

 private:
  platform::Console& console_;
};

enum class KeyOutcome { Ignored, Redraw, Picked, Cancelled };

class Picker {
 public:
  Picker(platform::Console& console, PickerBackend& backend, std::string_view initial_query)
      : console_(console),
        backend_(backend),
        query_(initial_query),
        filter_(backend.initial_filter()),
        mode_(backend.search_mode()),
        size_(console.size().value_or(platform::TerminalSize{80, 24})) {}

  void search() {
    set_results(backend_.search(query_, mode_, filter_));
    cursor_.reset();
  }

  void refresh() {
    backend_.reset_change_event();
    search_keeping_row();
  }

  // Takes the console's size again; true when it changed.
  bool resized() {
    const std::optional<platform::TerminalSize> now = console_.size();
    if (!now || *now == size_) return false;
    size_ = *now;
    cursor_.keep_row(results_.size(), window());
    return true;
  }

  void draw() {
    // The context of the rows on screen only: a frame shows at most a window of them.
    const std::uint64_t window_end = std::min<std::uint64_t>(results_.size(), cursor_.top + window());
    for (std::uint64_t i = cursor_.top; i < window_end; ++i) {
      const std::int64_t id = results_[i].id;
      if (details_.find(id) == details_.end()) details_.emplace(id, backend_.details(id));
    }
    FrameInput frame{query_, results_, cursor_, size_, mode_, delete_question_ ? &*delete_question_ : nullptr};
    frame.filter = filter_;
    frame.gap = gap_;
    frame.outside_repository = backend_.outside_repository();
    frame.details = &details_;
    frame.host = backend_.host();
    frame.clock = backend_.clock();
    render_frame(console_, frame);
  }

  KeyOutcome handle(const platform::KeyEvent& key) {
    namespace vk = platform::vk;
    if (delete_question_) return answer_delete_question(key);
    // Virtual keys first: a key whose character merely looks like CR, BS or ESC is not one.
    switch (key.virtual_key) {
      case vk::RETURN:
        return cursor_.selection < results_.size() ? KeyOutcome::Picked : KeyOutcome::Cancelled;
      case vk::ESCAPE:
        return KeyOutcome::Cancelled;
      default:
        break;
    }
    if (key.character == 0x03) return KeyOutcome::Cancelled;  // Ctrl+C
    if (key.character == 0x04) return ask_delete();          // Ctrl+D
    if (key.character == 0x12) return change_filter({next_filter_mode(filter_.mode), filter_.hide_failed});  // Ctrl+R
    if (key.character == 0x18) return change_filter({filter_.mode, !filter_.hide_failed});  // Ctrl+X
    if (key.character == 0x13) return next_kind();  // Ctrl+S
    switch (key.virtual_key) {
      case vk::DELETE_KEY:
        return ask_delete();
      case vk::UP:
        cursor_.move_up(results_.size(), window());
        return KeyOutcome::Redraw;
      case vk::DOWN:
        cursor_.move_down(results_.size(), window());
        return KeyOutcome::Redraw;
      case vk::PRIOR:
        cursor_.page_up(results_.size(), window());
        return KeyOutcome::Redraw;
      case vk::NEXT:
        cursor_.page_down(results_.size(), window());
        return KeyOutcome::Redraw;
      case vk::HOME:
        cursor_.first(results_.size(), window());
        return KeyOutcome::Redraw;
      case vk::END:
        cursor_.last(results_.size(), window());
        return KeyOutcome::Redraw;
      case vk::BACK:
        if (query_.empty()) return KeyOutcome::Ignored;
        query_.resize(query_.size() - platform::last_char_length(query_));
        search();
        return KeyOutcome::Redraw;
      default:
        break;
    }
    // Typed text joins the query only as printable characters: ASCII 0x20 to 0x7E, and
    // beyond ASCII anything but the C1 controls (and no surrogate, which is no character).
    if (key.character >= 0x20 && key.character <= 0x7E) {
      query_ += static_cast<char>(key.character);
    } else if (key.character == 0 && key.unicode >= 0xA0 && key.unicode <= 0x10FFFF &&
               (key.unicode < 0xD800 || key.unicode > 0xDFFF)) {
      platform::append_utf8(query_, key.unicode);
    } else {
      return KeyOutcome::Ignored;
    }
    search();
    return KeyOutcome::Redraw;
  }

  const std::string& selected_command() const { return results_[cursor_.selection].cmd; }

 private:
  // The same query again (the rows changed under it): the selection stays on its row.
  void search_keeping_row() {
    set_results(backend_.search(query_, mode_, filter_));
    cursor_.keep_row(results_.size(), window());
  }

  void set_results(std::vector<SearchResult> results) {
    results_ = std::move(results);
    details_.clear();  // rows may have gone and their ids come back
    gap_ = results_.empty() && filter_.mode != FilterMode::All ? backend_.filter_gap(filter_.mode) : FilterGap::None;
  }

  KeyOutcome change_filter(const ListFilter& filter) {
    filter_ = filter;
    search();
    return KeyOutcome::Redraw;
  }

  KeyOutcome next_kind() {
    switch (mode_) {
      case SearchMode::TokenIndex: mode_ = SearchMode::Simple; break;
      case SearchMode::Simple: mode_ = SearchMode::Fuzzy; break;
      case SearchMode::Fuzzy: mode_ = SearchMode::TokenIndex; break;
    }
    search();
    return KeyOutcome::Redraw;
  }

  std::uint64_t window() const { return window_rows(size_.rows); }

  KeyOutcome ask_delete() {
    if (cursor_.selection >= results_.size()) return KeyOutcome::Ignored;
    // The text itself, not the row: a refresh while the question is open may move the rows.
    delete_question_ = results_[cursor_.selection].cmd;
    return KeyOutcome::Redraw;
  }

  // Any key but a lone modifier answers; only y (or Y) deletes. The answering key does nothing else.
  KeyOutcome answer_delete_question(const platform::KeyEvent& key) {
    if (platform::is_modifier_key(key.virtual_key) && key.character == 0) return KeyOutcome::Ignored;
    const std::string cmd = std::move(*delete_question_);
    delete_question_.reset();
    if (key.character == 'y' || key.character == 'Y') {
      backend_.forget(cmd);
      search_keeping_row();
    }
    return KeyOutcome::Redraw;
  }

  platform::Console& console_;
  PickerBackend& backend_;
  std::string query_;
  ListFilter filter_;
  SearchMode mode_;
  std::vector<SearchResult> results_;
  FilterGap gap_ = FilterGap::None;  // why the list is empty, when it is
  DetailsById details_;              // of the rows drawn since the list changed
  PickerCursor cursor_;
  platform::TerminalSize size_;
  std::optional<std::string> delete_question_;  // the command a deletion asks about
};

}  // namespace

bool run_picker_loop(platform::Console& console, PickerBackend& backend,
                     std::string_view initial_query, std::string& picked_command) {
  ScreenSession screen(console);
  Picker picker(console, backend, initial_query);
  // The first frame shows what is stored already; the sync pass runs behind it.
  picker.search();
  backend.request_sync();
  picker.draw();
  const platform::Event* change_event = backend.change_event();

  for (;;) {
    switch (console.wait(change_event)) {
      case platform::WaitResult::Failed:
        return false;
      case platform::WaitResult::Event:
        picker.refresh();
        picker.draw();
        continue;
      case platform::WaitResult::Resized:
        if (picker.resized()) picker.draw();
        continue;
      case platform::WaitResult::Input:
        break;
    }
    const std::optional<platform::KeyEvent> key = console.read_key();
    if (!key) {
      // Windows reports a new size as an input record of its own.
      if (picker.resized()) picker.draw();
      continue;
    }
    switch (picker.handle(*key)) {
      case KeyOutcome::Ignored:
        break;
      case KeyOutcome::Redraw:
        picker.draw();
        break;
      case KeyOutcome::Picked:
        picked_command = picker.selected_command();
        return true;
      case KeyOutcome::Cancelled:
        return false;
    }
  }
}

}  // namespace quendrel
