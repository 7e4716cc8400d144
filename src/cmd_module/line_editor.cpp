#include "cmd_module/line_editor.h"

#include <algorithm>

#include "platform/cell_width.h"
#include "platform/utf8.h"

namespace quendrel {

namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

// The code point at `at`, and its length; a byte that starts none stands for itself.
platform::Utf8Char code_point_at(std::string_view text, std::size_t at) {
  platform::Utf8Char c;
  if (platform::decode_utf8(text.substr(at), c) == platform::Utf8Status::Valid) return c;
  return {static_cast<unsigned char>(text[at]), 1};
}

bool alphanumeric(char32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         c >= 0x80;  // a letter outside ASCII, most likely
}

}  // namespace

std::size_t LineEditor::char_end(std::size_t at) const {
  if (at >= buffer_.size()) return buffer_.size();
  at += code_point_at(buffer_, at).length;
  // readline steps over the characters of no width that belong to this one.
  if (kind_ == EditorKind::Readline) {
    while (at < buffer_.size()) {
      const platform::Utf8Char c = code_point_at(buffer_, at);
      if (c.length == 1 || platform::cell_width(c.code_point) != 0) break;
      at += c.length;
    }
  }
  return at;
}

std::size_t LineEditor::char_start_before(std::size_t at) const {
  // Characters are only known from the line's start (a stray byte may look like the end of
  // one); lines are short.
  std::size_t start = 0;
  for (std::size_t i = 0; i < at;) {
    start = i;
    i = char_end(i);
  }
  return start;
}

std::size_t LineEditor::characters() const {
  std::size_t count = 0;
  for (std::size_t i = 0; i < buffer_.size(); i += code_point_at(buffer_, i).length) ++count;
  return count;
}

bool LineEditor::word_char(std::size_t at) const {
  if (kind_ == EditorKind::Cmd) return !blank(buffer_[at]);
  return alphanumeric(code_point_at(buffer_, at).code_point);
}

void LineEditor::type(std::string_view character) {
  if (overwrite_ && cursor_ < buffer_.size())
    buffer_.replace(cursor_, char_end(cursor_) - cursor_, character);
  else
    buffer_.insert(cursor_, character);
  cursor_ += character.size();
}

void LineEditor::left() { cursor_ = char_start_before(cursor_); }

void LineEditor::right() { cursor_ = char_end(cursor_); }

void LineEditor::home() { cursor_ = 0; }

void LineEditor::end() { cursor_ = buffer_.size(); }

// Both editors land on the first character of a word going left.
void LineEditor::word_left() {
  while (cursor_ > 0 && !word_char(char_start_before(cursor_))) cursor_ = char_start_before(cursor_);
  while (cursor_ > 0 && word_char(char_start_before(cursor_))) cursor_ = char_start_before(cursor_);
}

// cmd.exe lands on the first character of the next word, readline just past the end of this one.
void LineEditor::word_right() {
  const std::size_t n = buffer_.size();
  if (kind_ == EditorKind::Cmd) {
    while (cursor_ < n && word_char(cursor_)) cursor_ = char_end(cursor_);
    while (cursor_ < n && !word_char(cursor_)) cursor_ = char_end(cursor_);
  } else {
    while (cursor_ < n && !word_char(cursor_)) cursor_ = char_end(cursor_);
    while (cursor_ < n && word_char(cursor_)) cursor_ = char_end(cursor_);
  }
}

void LineEditor::backspace() {
  if (cursor_ == 0) return;
  const std::size_t from = char_start_before(cursor_);
  buffer_.erase(from, cursor_ - from);
  cursor_ = from;
}

void LineEditor::delete_forward() {
  if (cursor_ < buffer_.size()) buffer_.erase(cursor_, char_end(cursor_) - cursor_);
}

void LineEditor::kill_to_end() { buffer_.erase(cursor_); }

void LineEditor::kill_to_start() {
  buffer_.erase(0, cursor_);
  cursor_ = 0;
}

void LineEditor::kill_word_back() {
  std::size_t from = cursor_;
  while (from > 0 && blank(buffer_[from - 1])) --from;
  while (from > 0 && !blank(buffer_[from - 1])) --from;
  buffer_.erase(from, cursor_ - from);
  cursor_ = from;
}

void LineEditor::kill_word_forward() {
  const std::size_t from = cursor_;
  word_right();
  buffer_.erase(from, cursor_ - from);
  cursor_ = from;
}

void LineEditor::kill_word_backward() {
  const std::size_t to = cursor_;
  word_left();
  buffer_.erase(cursor_, to - cursor_);
}

void LineEditor::clear() {
  if (popup_) {
    popup_ = false;  // the line stays as the popup left it
    return;
  }
  buffer_.clear();
  cursor_ = 0;
  certain_ = true;
  // cmd.exe starts its recall over from the newest command.
  if (kind_ == EditorKind::Cmd) restart_recall();
}

void LineEditor::toggle_overwrite() { overwrite_ = !overwrite_; }

void LineEditor::restart_recall() {
  position_ = history_.empty() ? 0 : history_.size() - 1;
  fresh_recall_ = true;
}

void LineEditor::show_entry(std::size_t position) {
  position_ = position;
  if (position == history_.size()) {
    buffer_ = new_line_;
    certain_ = new_line_certain_;
  } else if (history_[position]) {
    buffer_ = *history_[position];
    certain_ = true;
  } else {
    buffer_.clear();
    certain_ = false;
  }
  if (popup_) certain_ = false;  // Up and Down move within the popup's list
  cursor_ = buffer_.size();
}

// Readline, leaving the shown line: the new line is kept for coming back, and what was done to
// a recalled entry stays in it (an edit the model could not follow leaves the entry unknown).
void LineEditor::leave_entry() {
  if (position_ == history_.size()) {
    new_line_ = buffer_;
    new_line_certain_ = certain_;
  } else {
    history_[position_] = certain_ ? std::optional<std::string>(buffer_) : std::nullopt;
  }
}

// cmd.exe keeps the entry shown last. The first Up after a command was added (or Escape) shows
// that entry itself rather than the one before it, so a command recalled and run again is
// followed by the commands before it. Neither direction wraps around.
void LineEditor::previous() {
  if (kind_ == EditorKind::Cmd) {
    if (history_.empty() || (!fresh_recall_ && position_ == 0)) return;
    if (fresh_recall_)
      fresh_recall_ = false;
    else
      --position_;
    show_entry(position_);
    return;
  }
  if (older_ > 0 || position_ == 0) {
    // Past this session's oldest entry lies history the model never saw.
    if (older_ == 0) leave_entry();
    ++older_;
    buffer_.clear();
    cursor_ = 0;
    certain_ = false;
    return;
  }
  leave_entry();
  show_entry(position_ - 1);
}

void LineEditor::next() {
  if (kind_ == EditorKind::Cmd) {
    if (history_.empty() || position_ + 1 >= history_.size()) return;
    show_entry(position_ + 1);
    return;
  }
  if (older_ > 0) {
    if (--older_ == 0) show_entry(0);
    return;
  }
  if (position_ == history_.size()) return;  // Down on the new line does nothing
  leave_entry();
  show_entry(position_ + 1);
}

void LineEditor::oldest() {
  if (kind_ != EditorKind::Cmd || history_.empty()) return;
  show_entry(0);
}

void LineEditor::newest() {
  if (kind_ != EditorKind::Cmd || history_.empty()) return;
  show_entry(history_.size() - 1);
}

// cmd.exe's F1 and F3 copy from the entry shown last, which after a plain Enter is the newest.
const std::optional<std::string>* LineEditor::template_entry() const {
  if (kind_ != EditorKind::Cmd || history_.empty()) return nullptr;
  return &history_[position_];
}

// F1 and F3 take the template's characters from the one at the cursor's position, counted in
// characters: the line typed so far may hold other letters than the template.
std::size_t LineEditor::template_offset(const std::string& entry) const {
  std::size_t at = 0;
  for (std::size_t i = 0; i < cursor_ && at < entry.size(); i += code_point_at(buffer_, i).length)
    at += code_point_at(entry, at).length;
  return at;
}

void LineEditor::repeat_last_from_cursor() {
  const std::optional<std::string>* last = template_entry();
  if (!last) return;
  if (!*last) {
    certain_ = false;
    return;
  }
  const std::size_t from = template_offset(**last);
  if (from >= (*last)->size()) return;
  buffer_.replace(cursor_, std::string::npos, **last, from);
  cursor_ = buffer_.size();
}

void LineEditor::copy_one_from_last() {
  const std::optional<std::string>* last = template_entry();
  if (!last) return;
  if (!*last) {
    certain_ = false;
    return;
  }
  const std::size_t from = template_offset(**last);
  if (from >= (*last)->size()) return;
  const bool was_overwrite = overwrite_;
  overwrite_ = true;  // F1 copies over what is there
  type(std::string_view(**last).substr(from, code_point_at(**last, from).length));
  overwrite_ = was_overwrite;
}

// cmd.exe's F8: older entries, wrapping around, that start with the text left of the cursor;
// the cursor stays where it was.
void LineEditor::search_prefix() {
  const std::size_t n = history_.size();
  if (kind_ != EditorKind::Cmd || n == 0) return;
  const std::string prefix = buffer_.substr(0, cursor_);
  std::size_t at = position_;
  if (fresh_recall_)
    fresh_recall_ = false;
  else
    at = at == 0 ? n - 1 : at - 1;
  for (std::size_t step = 0; step < n; ++step) {
    if (!history_[at]) {
      // An unknown entry might have matched: cmd.exe may show it.
      certain_ = false;
      return;
    }
    if (history_[at]->starts_with(prefix)) {
      const std::size_t keep = cursor_;
      show_entry(at);
      cursor_ = std::min(keep, buffer_.size());
      return;
    }
    at = at == 0 ? n - 1 : at - 1;
  }
}

void LineEditor::forget_history() {
  history_.clear();
  position_ = 0;
  older_ = 0;
  fresh_recall_ = true;
}

LineEditor::Entered LineEditor::take_line() {
  Entered entered{std::move(buffer_), certain_};
  reset_line();
  return entered;
}

void LineEditor::remember(std::optional<std::string> ran) {
  // An empty line is not kept; a line of blanks is, by both.
  if (ran && ran->empty()) return;
  if (kind_ == EditorKind::Readline) {
    history_.push_back(std::move(ran));
    position_ = history_.size();
    return;
  }
  // cmd.exe does not keep a repeat of the newest entry, and the entry shown last stays the
  // starting point when it is the command that ran.
  const bool repeat = ran && !history_.empty() && history_.back() == ran;
  if (!repeat) {
    if (history_.size() == CMD_HISTORY_SIZE) {
      history_.erase(history_.begin());
      if (position_ > 0) --position_;
    }
    const bool shown_ran = ran && !history_.empty() && history_[position_] == ran;
    history_.push_back(std::move(ran));
    if (!shown_ran) position_ = history_.size() - 1;
  }
  fresh_recall_ = true;
}

void LineEditor::reset_line() {
  buffer_.clear();
  cursor_ = 0;
  certain_ = true;
  popup_ = false;
  overwrite_ = false;  // cmd.exe starts every line in its default mode
  if (kind_ == EditorKind::Readline) {
    position_ = history_.size();
    older_ = 0;
    new_line_.clear();
    new_line_certain_ = true;
  }
}

}  // namespace quendrel
