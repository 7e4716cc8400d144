/*
 * Opens an interactive run's database in three steps, stopping at the first that fails: a
 * throwaway read-write connection creates the file and schema, then the read-only reader opens,
 * then the sync scheduler starts. close() undoes the last two.
 */
#include "sync/interactive_database.h"

#include "store/history_store.h"

namespace quendrel {

namespace {

// Creates the database file with its schema; the connection serves nothing else.
bool initialise_database(const std::string& path) {
  HistoryStore store;
  // A file that can be read but not written fails here, before the reader opens.
  return store.open_read_write(path) && store.apply_schema();
}

}  // namespace

InteractiveDatabase::OpenResult InteractiveDatabase::open(const std::string& path,
                                                          const std::vector<SourceSpec>& sources,
                                                          const SecretFilter& filter,
                                                          const std::optional<std::string>& journal_dir) {
  // Lets open() be called again on an object that is already open.
  close();
  if (!initialise_database(path)) return OpenResult::InitialiseFailed;
  if (!reader_.open(path, Access::ReadOnly)) return OpenResult::ReaderFailed;
  if (!scheduler_.start(path, sources, filter, journal_dir)) return OpenResult::SyncFailed;
  return OpenResult::Ok;
}

void InteractiveDatabase::close() {
  reader_.close();
  scheduler_.stop();
}

}  // namespace quendrel
