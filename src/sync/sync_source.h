// One source's share of a sync pass: load its anchor, read what is new in its file, store it.
// Runs on the sync thread with that thread's store.
#pragma once

#include <atomic>
#include <cstddef>

#include "config/config.h"
#include "store/history_store.h"
#include "sync/source_file.h"

namespace quendrel {

// Returns the number of history rows inserted for `source`; 0 when nothing was new, the file
// could not be read, the store failed, or `cancel` was set (then nothing is stored). When the
// read ended early on a failure, what was read is stored but the anchor stays where it was,
// so that the next pass reads back over the lines that were missed. A file written less than
// SETTLE_TIME_NS before `clock` says now may be in the middle of an append: its unfinished
// last entry waits for a later pass.
std::size_t sync_source(HistoryStore& store, const SourceSpec& source,
                        const std::atomic<bool>& cancel,
                        const HistoryFileOpener& open_file = open_source_file,
                        const WallClock& clock = system_wall_clock);

}  // namespace quendrel
