#include "picker/render_frame.h"

#include <algorithm>

#include "picker/screen_line.h"
#include "picker/visible_text.h"

namespace quendrel {
namespace {

constexpr std::string_view PROMPT = "quendrel> ";
// In the status line after the search kind: the key that changes it.
constexpr std::string_view KIND_HINT = "(Ctrl+S) ";
// In the status line while a row is selected: the keys that delete its command.
constexpr std::string_view DELETE_HINT = "Del/Ctrl+D delete ";

// Source bytes a line can show at most: no more than it draws.
std::size_t line_scan_limit(std::size_t width) { return ScreenLine::max_bytes(width); }

// Appends lines separated by CR LF. The terminal's last line gets none, as a line feed there
// would scroll the prompt off the top.
class FrameLines {
 public:
  FrameLines(std::string& out, std::uint64_t terminal_rows) : out_(out), rows_(terminal_rows) {}

  // Begins a line; false when the terminal has no line left for it.
  bool next() {
    if (count_ >= rows_) return false;
    if (count_ > 0) out_ += "\r\n";
    ++count_;
    return true;
  }
  std::uint64_t left() const { return rows_ - count_; }
  void finish() {
    if (count_ > 0 && count_ < rows_) out_ += "\r\n";
  }

 private:
  std::string& out_;
  std::uint64_t rows_;
  std::uint64_t count_ = 0;
};

// The prompt and the query; a query too long for the line shows its end, where the typing is.
void append_prompt(std::string& out, std::string_view query, std::size_t width) {
  {
    std::string line;
    ScreenLine probe(line, width);
    probe.add(PROMPT);
    probe.add(query);
    if (!probe.full() || width <= PROMPT.size() + 2) {
      probe.end_cut();
      out += line;
      return;
    }
  }
  // Walk back from the end over as many whole characters as fit after "quendrel> …".
  std::vector<std::size_t> starts;
  for (std::size_t pos = 0; pos < query.size(); pos += visible_char_at(query, pos).length) {
    starts.push_back(pos);
  }
  const std::size_t room = width - PROMPT.size() - 1;
  std::size_t cells = 0;
  std::size_t begin = query.size();
  for (auto it = starts.rbegin(); it != starts.rend(); ++it) {
    const std::size_t c = static_cast<std::size_t>(visible_char_at(query, *it).cells);
    if (cells + c > room) break;
    cells += c;
    begin = *it;
  }
  out += PROMPT;
  out += ScreenLine::CUT_MARKER;  // the query goes on to the left
  append_visible(out, query.substr(begin));
}

void append_status(std::string& out, std::uint64_t count, std::uint64_t selection, SearchMode mode,
                   std::size_t width) {
  // The count, the search kind, then the keys' hints, each whole or not at all (the last one
  // goes first when the line is narrow), then hyphens to a fixed length.
  std::string head;
  std::size_t length;
  if (count == 0) {
    head = "--- 0 results ";
    length = 60;
  } else {
    head = "--- " + std::to_string(selection + 1) + "/" + std::to_string(count) + " ";
    length = head.size() + 53;
  }
  head += search_mode_word(mode);
  head += ' ';
  std::string line = head;
  for (const std::string_view hint : {KIND_HINT, count == 0 ? std::string_view{} : DELETE_HINT}) {
    if (line.size() + hint.size() > width) break;
    line += hint;
  }
  if (line.size() < length) line.append(length - line.size(), '-');
  if (line.size() <= width) {
    out += line;
  } else if (head.size() <= width) {
    out.append(line, 0, width);  // fewer hyphens
  } else {
    ScreenLine cut(out, width);
    cut.add(line);
    cut.end_cut();
  }
}

// Asks whether to delete `cmd`: as much of the command as fits between the quotes, and the
// answer keys always shown.
void append_delete_question(std::string& out, std::string_view cmd, std::size_t width) {
  constexpr std::string_view BEFORE = "delete \"";
  constexpr std::string_view AFTER = "\"? y/N";
  if (width < BEFORE.size() + AFTER.size() + 2) {
    ScreenLine line(out, width);
    line.add(BEFORE);
    line.add(cmd);
    line.add(AFTER);
    line.end_cut();
    return;
  }
  out += BEFORE;
  ScreenLine inner(out, width - BEFORE.size() - AFTER.size());
  inner.add(cmd);
  inner.end_cut();
  out += AFTER;
}

// Returns whether the command had to be cut.
bool append_row(std::string& out, const SearchResult& result, bool selected,
                std::string_view query, SearchMode mode, std::size_t width) {
  if (selected) out += "\x1b[7m";  // reverse video on
  ScreenLine line(out, width);
  line.add(selected ? "> " : "  ");
  line.add("[");
  line.add(result.source);
  line.add("] ");
  line.add(result.cmd, match_ranges(result.cmd, query, mode, line_scan_limit(width)));
  const bool cut = line.full();
  line.end_cut();
  if (selected) out += "\x1b[0m";  // attributes off
  return cut;
}

// The selected command wrapped onto the lines left, after one blank line.
void append_preview(std::string& out, FrameLines& lines, std::string_view cmd,
                    std::string_view query, SearchMode mode, std::size_t width) {
  if (lines.left() < 2) return;
  lines.next();  // blank separator
  const std::uint64_t available = lines.left();
  const std::vector<ByteRange> underline =
      match_ranges(cmd, query, mode, available * line_scan_limit(width));
  std::size_t offset = 0;
  for (std::uint64_t n = 1; n <= available && offset < cmd.size(); ++n) {
    lines.next();
    ScreenLine line(out, width);
    const std::size_t taken = line.add(cmd.substr(offset), underline, offset);
    offset += taken;
    if (n == available || taken == 0) {
      line.end_cut();
      break;
    }
    line.end_wrapped();
  }
}

}  // namespace

std::string build_frame(const FrameInput& in) {
  const std::size_t width = std::max<std::size_t>(1, in.size.columns);
  std::string frame;
  frame.reserve(2048);
  frame += "\x1b[H\x1b[J";  // cursor home, clear to the end of the screen
  FrameLines lines(frame, std::max<std::uint64_t>(1, in.size.rows));

  lines.next();
  append_prompt(frame, in.query, width);

  const std::uint64_t count = in.results.size();
  if (lines.next()) {
    if (in.delete_question != nullptr) {
      append_delete_question(frame, *in.delete_question, width);
    } else {
      append_status(frame, count, in.cursor.selection, in.mode, width);
    }
  }

  bool selected_cut = false;
  const std::uint64_t window = window_rows(in.size.rows);
  for (std::uint64_t i = in.cursor.top; i < count && i < in.cursor.top + window; ++i) {
    if (!lines.next()) break;
    const bool selected = i == in.cursor.selection;
    const bool cut = append_row(frame, in.results[i], selected, in.query, in.mode, width);
    if (selected) selected_cut = cut;
  }
  if (selected_cut) {
    append_preview(frame, lines, in.results[in.cursor.selection].cmd, in.query, in.mode, width);
  }
  lines.finish();
  return frame;
}

void render_frame(platform::Console& console, const FrameInput& input) {
  console.write(build_frame(input));
}

}  // namespace quendrel
