#include "sync/sync_source.h"

#include "sync/history_reader.h"

namespace quendrel {

std::size_t sync_source(HistoryStore& store, const SourceSpec& source,
                        const std::atomic<bool>& cancel, const HistoryFileOpener& open_file,
                        const WallClock& clock) {
  const std::vector<std::int64_t> anchor = store.load_anchor(source.name);
  const ReadResult read = read_new_records(source, anchor, cancel, open_file, clock);
  // A cancelled read may have stopped anywhere: storing it would need the anchor logic of an
  // incomplete read, and the next start reads it again anyway.
  if (cancel.load() || read.records.empty()) return 0;
  return store.ingest_records(source.name, read.records, anchor,
                              /*keep_anchor=*/!read.complete);
}

}  // namespace quendrel
