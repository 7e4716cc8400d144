// Reading the journal folder: every "*.journal" file in it, found anew on every pass, each
// read from where the last pass stopped. A pass lists the folder with sizes and times and
// opens only the files that changed since (and those it could not read to their end while
// they were still being written); a file is read from its stored position when the
// bytes before it are still those that were read (a file grown in place, or replaced by a
// longer copy of itself), else from its start. Only whole lines are taken: a last line
// without its line end waits for the next pass. Names beginning with "." or "~" (the
// temporary files of sync engines) are skipped; conflict copies are read like other files,
// and since a line's identity is its content, a line read from two files is stored once.
// Runs on the sync thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config/journal_settings.h"
#include "platform/directory.h"
#include "store/history_store.h"
#include "store/journal_records.h"
#include "sync/source_file.h"

namespace quendrel {

class RepositoryFinder;

// The bytes before a file's stored position that must be unchanged for reading to go on
// from there.
inline constexpr std::int64_t JOURNAL_TAIL_WINDOW = 4096;

// A file with lines not filled in yet (NUL bytes) whose modification time is less than
// this many seconds before the pass, or after it, may be filled in within the same tick of
// its file system's clock and without a change of size: its state is stored with
// UNSETTLED_SIZE, so that the next pass opens it whatever the listing says. Covers clocks as
// coarse as FAT's two seconds.
inline constexpr std::int64_t JOURNAL_SETTLE_SECONDS = 5;
inline constexpr std::int64_t UNSETTLED_SIZE = -1;

// The file layer of the journal reader; tests substitute their own.
struct JournalFiles {
  std::function<platform::ListStatus(const std::string& folder, std::vector<platform::DirectoryFile>& files)> list;
  HistoryFileOpener open;
};

// The real folder listing and files.
JournalFiles real_journal_files();

// Whether a file of the journal folder is read: a "*.journal" name not beginning with "." or
// "~".
bool is_journal_name(std::string_view name);

// The record a journal line gives, `line` without its LF; nothing for a line that is not a
// journal line. A line that a cut write ran into the next one gives that next line.
// `repositories` finds the repository of the line's directory.
std::optional<JournalRecord> journal_record(std::string_view line, RepositoryFinder& repositories);

// Reads what is new in `file` (named `name`, listed with `mtime`) after `known`, the state
// the last pass left (none for a file not read before). Appends its records to `records`
// and returns the file's new state, with UNSETTLED_SIZE when a read failed, or when lines
// are not filled in yet and `mtime` is after `settled_before`; nothing when `cancel` was
// set, and then `records` may hold a part of the file, meant to be dropped.
std::optional<JournalFileState> read_journal_file(HistoryFile& file, const std::string& name, std::int64_t mtime,
                                                  std::int64_t settled_before, const JournalFileState* known,
                                                  RepositoryFinder& repositories, const std::atomic<bool>& cancel,
                                                  std::vector<JournalRecord>& records);

// One pass over `folder` into `store`: the number of history rows inserted. A missing folder
// has nothing to read. `cancel` ends the pass early; what it read of the file it was in is
// not stored.
std::size_t sync_journal_folder(HistoryStore& store, const std::string& folder, const std::atomic<bool>& cancel,
                                const JournalFiles& files = real_journal_files());

}  // namespace quendrel
