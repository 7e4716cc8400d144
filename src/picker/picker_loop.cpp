#include "picker/picker_loop.h"

#include "picker/picker_cursor.h"
#include "picker/render_frame.h"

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
      : console_(console), backend_(backend), query_(initial_query) {}

  void search() {
    results_ = backend_.search(query_);
    cursor_.reset();
  }

  void refresh() {
    backend_.reset_change_event();
    results_ = backend_.search(query_);
    cursor_.keep_row(results_.size());
  }

  void draw() { render_frame(console_, query_, results_, cursor_); }

  KeyOutcome handle(const platform::KeyEvent& key) {
    namespace vk = platform::vk;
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
    switch (key.virtual_key) {
      case vk::UP:
        cursor_.move_up(results_.size());
        return KeyOutcome::Redraw;
      case vk::DOWN:
        cursor_.move_down(results_.size());
        return KeyOutcome::Redraw;
      case vk::BACK:
        if (query_.empty()) return KeyOutcome::Ignored;
        query_.pop_back();
        search();
        return KeyOutcome::Redraw;
      default:
        break;
    }
    // The query only ever holds printable ASCII typed here.
    if (key.character >= 0x20 && key.character <= 0x7E) {
      query_ += static_cast<char>(key.character);
      search();
      return KeyOutcome::Redraw;
    }
    return KeyOutcome::Ignored;
  }

  const std::string& selected_command() const { return results_[cursor_.selection].cmd; }

 private:
  platform::Console& console_;
  PickerBackend& backend_;
  std::string query_;
  std::vector<SearchResult> results_;
  PickerCursor cursor_;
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
      case platform::WaitResult::Input:
        break;
    }
    const std::optional<platform::KeyEvent> key = console.read_key();
    if (!key) continue;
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
