// bash, zsh and plain lines: the shells' own history files. bash and zsh write a command of
// several lines in ways their own readers undo, and the entries here follow those readers.
#include <algorithm>

#include "sync/history_format.h"
#include "sync/multiline_formats.h"

namespace quendrel {
namespace {

bool is_bash_timestamp(std::string_view line) {
  return line.size() >= 2 && line[0] == '#' &&
         std::all_of(line.begin() + 1, line.end(), is_ascii_digit);
}

std::int64_t bash_timestamp_value(std::string_view line) {
  std::uint64_t value = 0;
  for (char c : line.substr(1)) value = add_decimal_digit(value, c);
  return static_cast<std::int64_t>(value);
}

// Enough for "#" and any timestamp bash writes, with its line end.
constexpr std::size_t BASH_FILE_START_SIZE = 32;

// A file bash wrote with timestamps: every line up to the next timestamp line belongs to the
// command below the timestamp, as bash itself reads such a file when HISTTIMEFORMAT is set.
// That is how a command typed over several lines (with lithist, or a here-document) comes
// back whole. bash drops the blank lines of such a command when it reads it back; they are
// kept here, so a here-document with an empty line is the one that ran.
class BashTimestampedFormat final : public HistoryEntryFormat {
 public:
  bool keeps_empty_lines() const override { return true; }
  EntryStart starts_entry(std::string_view line) const override {
    return is_bash_timestamp(line) ? EntryStart::Yes : EntryStart::No;
  }
  bool parse_entry(const std::vector<std::string_view>& lines, std::int64_t& ts,
                   std::string& cmd) const override {
    std::size_t first = 0;
    std::size_t end = lines.size();
    ts = 0;
    if (is_bash_timestamp(lines[0])) {
      ts = bash_timestamp_value(lines[0]);
      first = 1;
    }
    // bash ends a here-document's entry with a line end; the command as typed has none.
    while (first < end && lines[first].empty()) ++first;
    while (end > first && lines[end - 1].empty()) --end;
    if (first == end) return false;  // a timestamp with no command below it
    cmd.assign(lines[first]);
    for (std::size_t i = first + 1; i < end; ++i) {
      cmd += '\n';
      cmd.append(lines[i]);
    }
    return true;
  }
};

// A file that does not begin with a timestamp: one command per line, as bash reads it. A
// timestamp line still belongs to the command line directly below it.
class BashFormat final : public HistoryEntryFormat {
 public:
  EntryStart starts_entry(std::string_view line) const override {
    return is_bash_timestamp(line) ? EntryStart::Yes : EntryStart::DependsOnLineAbove;
  }
  bool starts_entry_below(std::string_view above, std::string_view) const override {
    return !is_bash_timestamp(above);
  }
  bool parse_entry(const std::vector<std::string_view>& lines, std::int64_t& ts,
                   std::string& cmd) const override {
    // A timestamp line with no command below it gives nothing.
    if (lines.size() < 2) {
      if (is_bash_timestamp(lines[0])) return false;
      ts = 0;
      cmd.assign(lines[0]);
      return true;
    }
    ts = bash_timestamp_value(lines[0]);
    cmd.assign(lines[1]);
    return true;
  }

  std::size_t file_start_size() const override { return BASH_FILE_START_SIZE; }
  // bash decides from the file's first bytes alone; a first line too long to see whole
  // counts as a timestamp when all of it that was seen is one.
  const HistoryEntryFormat& for_file_start(std::string_view start) const override {
    static const BashTimestampedFormat timestamped;
    std::string_view first = start.substr(0, start.find('\n'));
    if (!first.empty() && first.back() == '\r') first.remove_suffix(1);
    return is_bash_timestamp(first) ? static_cast<const HistoryEntryFormat&>(timestamped) : *this;
  }
};

// zsh writes a line end inside a command as a backslash and LF, and its reader joins a line
// that ends in a backslash to the next. A command that truly ends in a backslash (and blanks)
// gets one blank more on writing, which the reader takes off again.
class ZshFormat final : public HistoryEntryFormat {
 public:
  // An empty line below a continued one is part of the command, as zsh reads it.
  bool keeps_empty_lines() const override { return true; }
  EntryStart starts_entry(std::string_view) const override {
    return EntryStart::DependsOnLineAbove;
  }
  bool starts_entry_below(std::string_view above, std::string_view) const override {
    return above.empty() || above.back() != '\\';
  }
  // zsh writes a command that truly ends in a backslash with a blank after it.
  bool may_continue_below(std::string_view line) const override {
    return !line.empty() && line.back() == '\\';
  }
  bool parse_entry(const std::vector<std::string_view>& lines, std::int64_t& ts,
                   std::string& cmd) const override {
    std::string_view text = lines[0];
    if (!parse_zsh_extended(lines[0], ts, text)) {
      ts = 0;
      // Without extended history zsh writes a command that starts with ":" as "\:", so
      // that it cannot pass for an extended line; its reader takes the backslash off again.
      if (text.size() >= 2 && text[0] == '\\' && text[1] == ':') text.remove_prefix(1);
    }
    cmd.clear();
    for (std::size_t i = 1; i < lines.size(); ++i) {
      text.remove_suffix(1);  // the backslash that stands for the line end
      append_zsh_unmetafied(text, cmd);
      cmd += '\n';
      text = lines[i];
    }
    const std::size_t last = text.find_last_not_of(' ');
    if (last != std::string_view::npos && last + 1 < text.size() && text[last] == '\\') {
      text.remove_suffix(1);
    }
    append_zsh_unmetafied(text, cmd);
    return true;
  }
};

class PlainFormat final : public HistoryEntryFormat {
 public:
  EntryStart starts_entry(std::string_view) const override { return EntryStart::Yes; }
  bool parse_entry(const std::vector<std::string_view>& lines, std::int64_t& ts,
                   std::string& cmd) const override {
    ts = 0;
    cmd.assign(lines[0]);
    return true;
  }
};

}  // namespace

bool parse_zsh_extended(std::string_view line, std::int64_t& ts, std::string_view& cmd) {
  if (line.size() < 5 || line[0] != ':' || line[1] != ' ') return false;
  const std::size_t semicolon = line.find(';');
  if (semicolon == std::string_view::npos || semicolon < 3) return false;
  std::uint64_t value = 0;
  bool any_digit = false;
  for (std::size_t i = 2; i < semicolon; ++i) {
    const char c = line[i];
    if (c == ':') {
      if (!any_digit) return false;
      break;
    }
    if (!is_ascii_digit(c)) return false;
    value = add_decimal_digit(value, c);
    any_digit = true;
  }
  ts = static_cast<std::int64_t>(value);
  cmd = line.substr(semicolon + 1);
  return true;
}

void append_zsh_unmetafied(std::string_view text, std::string& out) {
  constexpr char META = static_cast<char>(0x83);
  std::size_t from = 0;
  for (std::size_t at = text.find(META); at != std::string_view::npos && at + 1 < text.size();
       at = text.find(META, from)) {
    out.append(text.substr(from, at - from));
    out += static_cast<char>(text[at + 1] ^ 0x20);
    from = at + 2;
  }
  out.append(text.substr(from));
}

const HistoryEntryFormat& history_entry_format(HistoryFormat format) {
  static const BashFormat bash;
  static const ZshFormat zsh;
  static const PlainFormat plain;
  switch (format) {
    case HistoryFormat::Bash:
      return bash;
    case HistoryFormat::Zsh:
      return zsh;
    case HistoryFormat::Fish:
      return fish_entry_format();
    case HistoryFormat::PowerShell:
      return powershell_entry_format();
    case HistoryFormat::Plain:
      break;
  }
  return plain;
}

}  // namespace quendrel
