// The journal line, version 1: one command as a shell records it, with where, when and how
// it ran. Nine fields separated by one TAB each, ending in LF:
//   qj1 START DURATION EXIT HOST SESSION SHELL CWD COMMAND
// START is Unix time in milliseconds, DURATION milliseconds, EXIT a decimal integer that may
// be negative. In the five text fields a backslash, TAB, LF and CR are written as "\\", "\t",
// "\n" and "\r"; nothing else is escaped. An empty field is unknown.
// Pure functions; thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quendrel {

inline constexpr std::string_view JOURNAL_VERSION_MARK = "qj1";

struct JournalEntry {
  std::optional<std::int64_t> start_ms, duration_ms, exit_status;
  std::string host, session, shell, cwd, command;  // empty = unknown (command never empty)

  bool operator==(const JournalEntry&) const = default;
};

// The line for `entry`, with its trailing "\n". Unknown numbers are written as empty fields.
std::string encode_journal_line(const JournalEntry& entry);

// The entry a line holds, `line` without its LF (one trailing CR, from a CR LF line end, is
// dropped). Nothing for a line with another version mark, other than nine fields (a raw TAB
// in a text field means the line is damaged: two lines run together after a cut write), a
// number field that is not a number (or does not fit 64 bits) or an empty command. A
// backslash before any character but "\\", "t", "n" and "r" is kept with that character.
std::optional<JournalEntry> decode_journal_line(std::string_view line);

// A new session id for a writer of `shell` (such as "cmd"): the shell's name, the time, the
// process id and random bits, all in [A-Za-z0-9_-], so that it names a file on every system
// and differs across sessions and machines.
std::string new_session_id(std::string_view shell);

}  // namespace quendrel
