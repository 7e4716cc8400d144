#include "picker/render_frame.h"

#include <algorithm>

#include "picker/screen_line.h"
#include "picker/visible_text.h"

namespace quendrel {
namespace {

constexpr std::string_view PROMPT = "quendrel> ";
// In the status line after the search kind's and the filter's words: the keys that change
// them, and the key that shows failed commands again.
constexpr std::string_view KIND_HINT = "(Ctrl+S) ";
constexpr std::string_view FILTER_HINT = "(Ctrl+R) ";
constexpr std::string_view FAILED_HINT = "(Ctrl+X) ";
// In the status line while a row is selected: the keys that delete its command.
constexpr std::string_view DELETE_HINT = "Del/Ctrl+D delete ";
// Between the parts of the line that tells when and where the selected command ran.
constexpr std::string_view DETAILS_SEPARATOR = " \xc2\xb7 ";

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

// The status line's words for the filter: its mode, or why it lists nothing.
std::string filter_words(const FrameInput& in, std::uint64_t count) {
  const FilterMode mode = in.filter.mode;
  std::string word(filter_mode_word(mode));
  if (mode == FilterMode::Repository && in.outside_repository) word = "directory (no repository)";
  if (count == 0 && mode != FilterMode::All) {
    switch (in.gap) {
      case FilterGap::None:
        break;
      case FilterGap::NothingToFilterBy:
        return std::string(filter_mode_word(mode)) + ": none known here";
      case FilterGap::NoContext:
        return std::string(filter_mode_word(mode)) + ": nothing journaled yet";
    }
  }
  return word;
}

void append_status(std::string& out, const FrameInput& in, std::size_t width) {
  const std::uint64_t count = in.results.size();
  // The count, then the search kind's and the filter's words and the keys' hints, each hint
  // whole or not at all, then hyphens to a fixed length. On a narrow line the hints go in
  // this order: delete, the kind's, the failed commands', the filter's, and then the kind's
  // word, as an empty filtered list needs the filter's most.
  std::string head;
  std::size_t length;
  if (count == 0) {
    head = "--- 0 results ";
    length = 60;
  } else {
    head = "--- " + std::to_string(in.cursor.selection + 1) + "/" + std::to_string(count) + " ";
    length = head.size() + 53;
  }
  // A piece is shown while its rank is at most `keep`: the filter's words always.
  constexpr std::size_t WORDS = 0;
  constexpr std::size_t HINTS = 5;
  struct Piece {
    std::string text;
    std::size_t rank;
  };
  std::vector<Piece> pieces = {{std::string(search_mode_word(in.mode)) + " ", 1},
                               {std::string(KIND_HINT), 4},
                               {filter_words(in, count) + " ", WORDS},
                               {std::string(FILTER_HINT), 2}};
  if (in.filter.hide_failed) {
    pieces.push_back({"failed hidden ", WORDS});
    pieces.push_back({std::string(FAILED_HINT), 3});
  }
  if (count > 0) pieces.push_back({std::string(DELETE_HINT), HINTS});
  const auto compose = [&](std::size_t keep) {
    std::string line = head;
    for (const Piece& piece : pieces) {
      if (piece.rank <= keep) line += piece.text;
    }
    return line;
  };
  std::size_t keep = HINTS;
  std::string line = compose(keep);
  while (keep > WORDS && line.size() > width) line = compose(--keep);
  const std::string words = compose(0);
  if (line.size() < length) line.append(length - line.size(), '-');
  if (line.size() <= width) {
    out += line;
  } else if (words.size() <= width) {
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

const CommandDetails* details_of(const FrameInput& in, std::int64_t id) {
  if (in.details == nullptr) return nullptr;
  const auto it = in.details->find(id);
  return it == in.details->end() || !it->second ? nullptr : &*it->second;
}

// Returns whether the command had to be cut. The source is followed by the host when the
// command ran on another machine, and by "!" and the exit status when it failed.
bool append_row(std::string& out, const SearchResult& result, const CommandDetails* details, bool selected,
                std::string_view query, SearchMode mode, std::string_view host, std::size_t width) {
  if (selected) out += "\x1b[7m";  // reverse video on
  ScreenLine line(out, width);
  line.add(selected ? "> " : "  ");
  line.add("[");
  line.add(result.source);
  if (details != nullptr && !details->host.empty() && details->host != host) {
    line.add("@");
    line.add(details->host);
  }
  if (details != nullptr && details->failed()) line.add(" !" + std::to_string(*details->exit_status));
  line.add("] ");
  line.add(result.cmd, match_ranges(result.cmd, query, mode, line_scan_limit(width)));
  const bool cut = line.full();
  line.end_cut();
  if (selected) out += "\x1b[0m";  // attributes off
  return cut;
}

// When and where the selected command ran, after one blank line: one line, or two when the
// parts do not fit one and the terminal has the lines; each cut where it must be. Nothing
// for a row that tells nothing beyond its source.
void append_details(std::string& out, FrameLines& lines, const FrameInput& in, std::size_t width) {
  const SearchResult& row = in.results[in.cursor.selection];
  const CommandDetails* details = details_of(in, row.id);
  if (details == nullptr && row.ts <= 0) return;
  if (lines.left() < 2) return;
  const std::vector<std::string> parts = details_parts(row, details, in.clock);
  const auto joined = [&](std::size_t from, std::size_t to) {
    std::string text;
    for (std::size_t i = from; i < to; ++i) {
      if (i > from) text += DETAILS_SEPARATOR;
      text += parts[i];
    }
    return text;
  };
  const auto fits = [&](const std::string& text) {
    std::string probe;
    ScreenLine line(probe, width);
    line.add(text);
    return !line.full();
  };
  lines.next();  // blank separator
  std::string first = joined(0, parts.size());
  std::string second;
  if (!fits(first) && lines.left() >= 2 && parts.size() > 1) {
    // As many parts as fit on the first line (at least one), the rest on the second.
    std::size_t split = 1;
    while (split + 1 < parts.size() && fits(joined(0, split + 1))) ++split;
    first = joined(0, split);
    second = joined(split, parts.size());
    // When that cuts the second line, a long directory goes there alone, under the short
    // parts, so that only the directory is cut, if anything.
    const auto cwd = details != nullptr && !details->cwd.empty()
                         ? std::find(parts.begin(), parts.end(), details->cwd)
                         : parts.end();
    if (!fits(second) && cwd != parts.end()) {
      first.clear();
      for (auto part = parts.begin(); part != parts.end(); ++part) {
        if (part == cwd) continue;
        if (!first.empty()) first += DETAILS_SEPARATOR;
        first += *part;
      }
      second = *cwd;
    }
  }
  for (const std::string* text : {&first, &second}) {
    if (text->empty() || !lines.next()) continue;
    ScreenLine line(out, width);
    line.add(*text);
    line.end_cut();
  }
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
      append_status(frame, in, width);
    }
  }

  bool selected_cut = false;
  const std::uint64_t window = window_rows(in.size.rows);
  for (std::uint64_t i = in.cursor.top; i < count && i < in.cursor.top + window; ++i) {
    if (!lines.next()) break;
    const bool selected = i == in.cursor.selection;
    const SearchResult& row = in.results[i];
    const bool cut = append_row(frame, row, details_of(in, row.id), selected, in.query, in.mode, in.host, width);
    if (selected) selected_cut = cut;
  }
  if (in.cursor.selection < count) append_details(frame, lines, in, width);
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
