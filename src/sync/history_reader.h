// Reading the new commands of one history file: backwards from its end in 4096-byte chunks,
// stopping at the source's anchor (the hashes of the newest commands already stored), after
// a few bytes at its start when the format depends on them (bash). The formats (bash, zsh,
// fish, PowerShell, plain lines) are in history_format.h.
// Pure apart from the file layer; runs on the sync thread. Writes no messages: every failure
// yields fewer records.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "store/history_record.h"
#include "sync/history_format.h"
#include "sync/source_file.h"

namespace quendrel {

inline constexpr std::int64_t READ_CHUNK_SIZE = 4096;

struct ReadResult {
  std::vector<HistoryRecord> records;  // new commands, oldest first (file order)
  bool anchor_matched = false;         // reading stopped at the anchor
  // False when reading ended early (a failed read or a cancel) before it met the anchor or
  // the start of the file: older new lines may remain unread, so the anchor must not move.
  bool complete = true;
};

// Whether the writer of a file may be in the middle of an append (see may_still_be_written).
enum class FileEnd {
  Settled,  // every byte is there: a last line without its line end is read like the others
  MayGrow,  // the last line without its line end, and an entry that its format says goes on
            // below its last line, are left for a later read; the anchor stays before them
};

// Reads `file` from its end back to `anchor` (newest hash first; empty reads the whole file).
// `cancel` is tested before each chunk; once it is set the result is incomplete and meant to
// be discarded.
ReadResult read_new_records(HistoryFile& file, HistoryFormat format,
                            const std::vector<std::int64_t>& anchor,
                            const std::atomic<bool>& cancel, FileEnd end = FileEnd::Settled);

// Opens `source.path` with `open_file` and reads it as above, its end settled unless the file
// may still be written by `clock`. A file that cannot be opened or is empty gives an empty,
// complete result.
ReadResult read_new_records(const SourceSpec& source, const std::vector<std::int64_t>& anchor,
                            const std::atomic<bool>& cancel,
                            const HistoryFileOpener& open_file = open_source_file,
                            const WallClock& clock = system_wall_clock);

}  // namespace quendrel
