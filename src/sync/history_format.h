// The history file formats as the backwards reader sees them. The reader splits a file into
// lines (LF only, one trailing CR removed, empty lines skipped unless the format keeps them)
// from the end towards the start; a format says where an entry starts and turns the lines of
// one entry into a command. A format may also depend on how the file begins (bash files
// written with timestamps hold multi-line commands, others do not).
// Reading backwards, chunk edges and the anchor check then live in one place for every
// format, whether its entries are one line or several.
// Formats hold no state; the objects are immutable and safe to share between threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"

namespace quendrel {

// Whether a line begins an entry.
enum class EntryStart {
  Yes,                 // a new entry begins here, whatever lies above
  No,                  // the line continues the entry that begins above it
  DependsOnLineAbove,  // decided by starts_entry_below; at the file's start it is Yes
};

class HistoryEntryFormat {
 public:
  virtual ~HistoryEntryFormat() = default;

  // What `line` alone says about the start of an entry.
  virtual EntryStart starts_entry(std::string_view line) const = 0;

  // For a line answered DependsOnLineAbove: true when it begins an entry although `above`
  // (the nearest line above it; never empty unless keeps_empty_lines) is there.
  virtual bool starts_entry_below(std::string_view above, std::string_view line) const {
    return true;
  }

  // Turns the lines of one entry, top to bottom (never empty), into a command and its
  // timestamp (0 when the file gives none). False when the entry holds no command.
  virtual bool parse_entry(const std::vector<std::string_view>& lines, std::int64_t& ts,
                           std::string& cmd) const = 0;

  // For the last line of a file that may still be written: true when the writer puts more
  // lines below it as part of the same entry, so an entry ending there may be cut short.
  virtual bool may_continue_below(std::string_view line) const { return false; }

  // True when empty lines reach this format as lines (a blank line inside a multi-line
  // command); otherwise the reader drops them. The empty text after a file's final LF is
  // not a line either way.
  virtual bool keeps_empty_lines() const { return false; }

  // How many bytes at the file's start choose the format that reads the file (see
  // for_file_start); 0 when the start does not matter.
  virtual std::size_t file_start_size() const { return 0; }

  // The format that reads a file whose first bytes are `start` (file_start_size() bytes, or
  // the whole file when it is shorter). The result lives as long as this object.
  virtual const HistoryEntryFormat& for_file_start(std::string_view start) const {
    return *this;
  }
};

// The format object for `format`; never null.
const HistoryEntryFormat& history_entry_format(HistoryFormat format);

// Recognises a zsh extended-history line ": <start>:<elapsed>;<command>". On success sets
// `ts` to the start time and `cmd` to everything after the first ";" (a view into `line`).
bool parse_zsh_extended(std::string_view line, std::int64_t& ts, std::string_view& cmd);

// zsh writes NUL and the bytes 0x83 to 0xA2 of a command as 0x83 followed by the byte XOR
// 0x20 ("metafied"). Appends `text` to `out` with that undone; a 0x83 at the very end is kept.
void append_zsh_unmetafied(std::string_view text, std::string& out);

// Decimal digits "0" to "9" only; accumulation wraps in unsigned 64-bit arithmetic, so an
// absurdly long digit run gives some value, never undefined behaviour.
constexpr bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
constexpr std::uint64_t add_decimal_digit(std::uint64_t value, char c) {
  return value * 10u + static_cast<std::uint64_t>(c - '0');
}

}  // namespace quendrel
