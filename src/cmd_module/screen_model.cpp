#include "cmd_module/screen_model.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/utf8.h"

#if QUENDREL_HAVE_VTERM
#include <vterm.h>
#endif

namespace quendrel {

namespace {

// One line feed's view of the cursor's line: the rows that wrapped into it, then its own row.
struct Snapshot {
  std::uint64_t seq = 0;
  std::vector<std::string> rows;
};

std::string trim_right(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
  return s;
}

// The command in `snapshot` after `prompt`: the prompt may start on any of the rows, the
// earliest that fits wins (a long command wraps onto rows that begin with anything).
std::optional<std::string> command_after_prompt(const Snapshot& snapshot, std::string_view prompt) {
  const std::size_t n = snapshot.rows.size();
  for (std::size_t first = 0; first < n; ++first) {
    std::string joined;
    for (std::size_t i = first; i < n; ++i) joined += snapshot.rows[i];
    if (joined.starts_with(prompt)) return trim_right(joined.substr(prompt.size()));
  }
  return std::nullopt;
}

}  // namespace

struct ScreenModel::State {
  mutable std::mutex mutex;
  std::condition_variable changed;
  std::deque<Snapshot> snapshots;
  std::uint64_t seq = 0;
  bool alt_screen = false;
#if QUENDREL_HAVE_VTERM
  VTerm* vt = nullptr;
  VTermScreen* screen = nullptr;

  ~State() {
    if (vt) vterm_free(vt);
  }

  // A row's text as UTF-8: empty cells read as blanks, control characters are left out, and
  // a wide character is read once, from its first cell.
  std::string row_text(int row, int end_col) const {
    std::string out;
    for (int col = 0; col < end_col;) {
      VTermScreenCell cell;
      if (!vterm_screen_get_cell(screen, VTermPos{row, col}, &cell)) break;
      if (cell.chars[0] == 0) out.push_back(' ');
      for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
        const std::uint32_t c = cell.chars[i];
        const bool control = c < 0x20 || (c >= 0x7f && c <= 0x9f);
        const bool scalar = c <= 0x10ffff && !(c >= 0xd800 && c <= 0xdfff);
        if (!control && scalar) platform::append_utf8(out, c);
      }
      col += cell.width > 0 ? cell.width : 1;
    }
    return out;
  }

  bool row_full(int row, int cols) const {
    VTermScreenCell cell;
    return vterm_screen_get_cell(screen, VTermPos{row, cols - 1}, &cell) && cell.chars[0] != 0 &&
           cell.chars[0] != ' ';
  }

  void snapshot() {
    VTermPos cursor;
    vterm_state_get_cursorpos(vterm_obtain_state(vt), &cursor);
    int rows = 0;
    int cols = 0;
    vterm_get_size(vt, &rows, &cols);
    int first = cursor.row;
    while (first > 0 && cursor.row - first < WRAPPED_ROWS_MAX && row_full(first - 1, cols)) --first;
    Snapshot s;
    s.seq = ++seq;
    for (int row = first; row <= cursor.row; ++row)
      s.rows.push_back(row < cursor.row ? row_text(row, cols) : trim_right(row_text(row, cols)));
    snapshots.push_back(std::move(s));
    if (snapshots.size() > SNAPSHOTS_KEPT) snapshots.pop_front();
  }

  static int on_termprop(VTermProp prop, VTermValue* value, void* user) {
    if (prop == VTERM_PROP_ALTSCREEN) static_cast<State*>(user)->alt_screen = value->boolean != 0;
    return 1;
  }

  // Answers to the shell's queries go to the real terminal, which gets the same output.
  static void drop_output(const char*, std::size_t, void*) {}
#endif
};

ScreenModel::ScreenModel(int rows, int columns) : state_(std::make_unique<State>()) {
#if QUENDREL_HAVE_VTERM
  state_->vt = vterm_new(rows, columns);
  vterm_set_utf8(state_->vt, 1);
  vterm_output_set_callback(state_->vt, &State::drop_output, nullptr);
  state_->screen = vterm_obtain_screen(state_->vt);
  static const VTermScreenCallbacks callbacks = {
      nullptr, nullptr, nullptr, &State::on_termprop, nullptr, nullptr, nullptr, nullptr};
  vterm_screen_set_callbacks(state_->screen, &callbacks, state_.get());
  vterm_screen_enable_altscreen(state_->screen, 1);
  vterm_screen_reset(state_->screen, 1);
#else
  (void)rows;
  (void)columns;
#endif
}

ScreenModel::~ScreenModel() = default;

bool ScreenModel::available() { return QUENDREL_HAVE_VTERM != 0; }

void ScreenModel::feed(std::string_view output) {
#if QUENDREL_HAVE_VTERM
  std::lock_guard lock(state_->mutex);
  bool snapped = false;
  while (!output.empty()) {
    const std::size_t lf = output.find('\n');
    const std::size_t upto = lf == std::string_view::npos ? output.size() : lf;
    vterm_input_write(state_->vt, output.data(), upto);
    if (lf == std::string_view::npos) break;
    if (!state_->alt_screen) {
      state_->snapshot();
      snapped = true;
    }
    vterm_input_write(state_->vt, "\n", 1);
    output.remove_prefix(lf + 1);
  }
  if (snapped) state_->changed.notify_all();
#else
  (void)output;
#endif
}

void ScreenModel::resize(int rows, int columns) {
#if QUENDREL_HAVE_VTERM
  std::lock_guard lock(state_->mutex);
  vterm_set_size(state_->vt, rows, columns);
#else
  (void)rows;
  (void)columns;
#endif
}

std::string ScreenModel::text_before_cursor() const {
#if QUENDREL_HAVE_VTERM
  std::lock_guard lock(state_->mutex);
  if (state_->alt_screen) return {};
  VTermPos cursor;
  vterm_state_get_cursorpos(vterm_obtain_state(state_->vt), &cursor);
  return state_->row_text(cursor.row, cursor.col);
#else
  return {};
#endif
}

std::uint64_t ScreenModel::mark() const {
  std::lock_guard lock(state_->mutex);
  return state_->seq;
}

std::optional<std::string> ScreenModel::accepted_line(std::uint64_t& mark, std::string_view prompt,
                                                      std::chrono::milliseconds wait) {
  if (prompt.empty()) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  std::unique_lock lock(state_->mutex);
  for (;;) {
    const auto& snapshots = state_->snapshots;
    if (!snapshots.empty() && snapshots.front().seq > mark + 1) return std::nullopt;
    std::size_t looked_at = 0;
    for (const Snapshot& s : snapshots) {
      if (s.seq <= mark) continue;
      if (auto command = command_after_prompt(s, prompt)) {
        mark = s.seq;
        return command;
      }
      if (++looked_at == LINES_LOOKED_AT) return std::nullopt;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    state_->changed.wait_until(lock, deadline);
  }
}

}  // namespace quendrel
