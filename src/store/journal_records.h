// What the journal reader hands the store: commands with their context, and how far each
// journal file has been read. Plain values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "store/history_record.h"

namespace quendrel {

// Where, when and how one command ran. Empty texts and absent numbers are unknown.
struct CommandContext {
  std::optional<std::int64_t> start_ms, duration_ms, exit_status;
  std::string host, session, shell;
  std::string cwd;       // as the shell spelled it
  std::string dir_key;   // its directory key (journal/directory_key.h)
  std::string repo_key;  // the key of its repository's top directory; empty: none found

  bool operator==(const CommandContext&) const = default;
};

// One journal line, ready to store: the history row (its hash is the line's identity, so a
// line read twice, from a copy of its file or a conflict copy, is stored once) and its context.
struct JournalRecord {
  std::string source;  // history.source: the shell's name
  HistoryRecord record;
  CommandContext context;

  bool operator==(const JournalRecord&) const = default;
};

// How far one file of the journal folder has been read.
struct JournalFileState {
  std::string name;
  std::int64_t size = 0;     // when it was read
  std::int64_t mtime = 0;    // as the folder listing gave it
  std::int64_t read_to = 0;  // the end of the last whole line taken
  std::int64_t tail_hash = 0;  // of the bytes just before read_to (journal reader's window)

  bool operator==(const JournalFileState&) const = default;
};

// A JournalFileState whose name is borrowed.
struct JournalFileStateView {
  std::string_view name;
  std::int64_t size = 0, mtime = 0, read_to = 0, tail_hash = 0;

  JournalFileState copy() const { return {std::string(name), size, mtime, read_to, tail_hash}; }
};

}  // namespace quendrel
