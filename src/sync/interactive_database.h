// The database of an interactive run: the schema made sure of, the read-only connection the
// picker searches through, and the sync thread with its read-write connection.
//
// They are owned here so that they close in the one order that leaves no write-ahead log
// behind. The last connection to close a database in WAL mode checkpoints the log into the
// file and deletes it, but only if it may write: a read-only connection that closes last
// leaves the whole log (hundreds of megabytes after a first import) for the next start to
// replay. So the reader closes first and the sync thread's connection last.
//
// Used by the main thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "config/config.h"
#include "store/connection.h"
#include "sync/sync_scheduler.h"

namespace quendrel {

class InteractiveDatabase {
 public:
  // Which step of open() failed.
  enum class OpenResult { Ok, InitialiseFailed, ReaderFailed, SyncFailed };

  InteractiveDatabase() = default;
  // Closes as close() does.
  ~InteractiveDatabase() { close(); }
  InteractiveDatabase(const InteractiveDatabase&) = delete;
  InteractiveDatabase& operator=(const InteractiveDatabase&) = delete;

  // Creates the file with its schema through a connection of its own (closed at once), opens
  // the reader and starts the sync thread over `sources` and the journal folder `journal_dir`
  // (none: journals off) with `filter`; stops at the first step that fails.
  // REQUIRES: the directory that holds `path` exists.
  OpenResult open(const std::string& path, const std::vector<SourceSpec>& sources,
                  const SecretFilter& filter = SecretFilter::builtin(),
                  const std::optional<std::string>& journal_dir = std::nullopt);

  // Closes the reader, then stops the sync thread, whose connection closes last. Safe to
  // repeat. REQUIRES: nothing that reads through reader() (a SearchSession) is left.
  void close();

  Connection& reader() { return reader_; }
  SyncScheduler& scheduler() { return scheduler_; }

 private:
  // Declared before the reader, so that even without close() the reader goes first.
  SyncScheduler scheduler_;
  Connection reader_;
};

}  // namespace quendrel
