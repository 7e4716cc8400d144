// The formats whose entries are single lines today: bash (with "#<digits>" timestamp lines
// above commands), zsh extended history, and plain lines.
#include <algorithm>

#include "sync/history_format.h"
#include "sync/multiline_formats.h"

namespace quendrel {
namespace {

bool is_bash_timestamp(std::string_view line) {
  return line.size() >= 2 && line[0] == '#' &&
         std::all_of(line.begin() + 1, line.end(), is_ascii_digit);
}

// A timestamp line belongs to the command line directly below it; anything else stands alone.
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
    std::uint64_t value = 0;
    for (char c : lines[0].substr(1)) value = add_decimal_digit(value, c);
    ts = static_cast<std::int64_t>(value);
    cmd.assign(lines[1]);
    return true;
  }
};

class ZshFormat final : public HistoryEntryFormat {
 public:
  EntryStart starts_entry(std::string_view) const override { return EntryStart::Yes; }
  bool parse_entry(const std::vector<std::string_view>& lines, std::int64_t& ts,
                   std::string& cmd) const override {
    std::string_view text = lines[0];
    if (!parse_zsh_extended(lines[0], ts, text)) ts = 0;
    cmd.clear();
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
