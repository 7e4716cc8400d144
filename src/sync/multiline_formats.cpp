#include "sync/multiline_formats.h"

namespace quendrel {
namespace {

constexpr std::string_view FISH_CMD = "- cmd:";
constexpr std::string_view FISH_WHEN = "  when:";
constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";

std::string_view skip_blanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return text;
}

class FishFormat final : public HistoryEntryFormat {
 public:
  // Indented lines belong to the entry above. Any other line that is not a command line is
  // an entry of its own that gives nothing, so a foreign file never piles up in memory.
  EntryStart starts_entry(std::string_view line) const override {
    return line.front() == ' ' ? EntryStart::No : EntryStart::Yes;
  }
  // fish writes the time of a command below it, in the same write.
  bool may_continue_below(std::string_view line) const override {
    return line.starts_with(FISH_CMD);
  }

  bool parse_entry(const std::vector<std::string_view>& lines, std::int64_t& ts,
                   std::string& cmd) const override {
    if (!lines[0].starts_with(FISH_CMD)) return false;
    // fish itself drops the blanks after the colon when it reads its file.
    unescape(skip_blanks(lines[0].substr(FISH_CMD.size())), cmd);
    ts = 0;
    for (std::size_t i = 1; i < lines.size(); ++i) {
      if (!lines[i].starts_with(FISH_WHEN)) continue;
      std::uint64_t value = 0;
      for (char c : skip_blanks(lines[i].substr(FISH_WHEN.size()))) {
        if (!is_ascii_digit(c)) break;
        value = add_decimal_digit(value, c);
      }
      ts = static_cast<std::int64_t>(value);
      break;
    }
    return true;
  }

 private:
  // "\\" gives a backslash and "\n" a line end; every other backslash stays as it is.
  static void unescape(std::string_view text, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == '\\' || text[i + 1] == 'n')) {
        out += text[i + 1] == 'n' ? '\n' : '\\';
        ++i;
      } else {
        out += text[i];
      }
    }
  }
};

class PowerShellFormat final : public HistoryEntryFormat {
 public:
  EntryStart starts_entry(std::string_view) const override {
    return EntryStart::DependsOnLineAbove;
  }
  bool starts_entry_below(std::string_view above, std::string_view) const override {
    return above.back() != '`';
  }
  bool may_continue_below(std::string_view line) const override {
    return !line.empty() && line.back() == '`';
  }

  bool parse_entry(const std::vector<std::string_view>& lines, std::int64_t& ts,
                   std::string& cmd) const override {
    ts = 0;
    cmd.clear();
    for (std::size_t i = 0; i < lines.size(); ++i) {
      std::string_view line = lines[i];
      // The mark can only be at the file's start, which is always an entry's first line.
      if (i == 0 && line.starts_with(UTF8_BOM)) line.remove_prefix(UTF8_BOM.size());
      if (i + 1 < lines.size()) {
        line.remove_suffix(1);  // the backtick that continued the line
        cmd.append(line);
        cmd += '\n';
      } else {
        cmd.append(line);
      }
    }
    return true;
  }
};

}  // namespace

const HistoryEntryFormat& fish_entry_format() {
  static const FishFormat format;
  return format;
}

const HistoryEntryFormat& powershell_entry_format() {
  static const PowerShellFormat format;
  return format;
}

}  // namespace quendrel
