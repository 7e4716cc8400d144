// Connections to the history database and the writes of the sync thread.
// A HistoryStore (and a bare reader connection) is used by one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/history_record.h"

struct sqlite3;

namespace quendrel {

// Owns one read-write SQLite connection; null while closed. Move-only.
class HistoryStore {
 public:
  HistoryStore() = default;
  ~HistoryStore();
  HistoryStore(const HistoryStore&) = delete;
  HistoryStore& operator=(const HistoryStore&) = delete;

  // Opens `path` read-write, creating the file when missing; closes any held connection
  // first. False (store closed, nothing printed) when SQLite cannot open it.
  bool open_read_write(const std::string& path);

  // Runs the embedded schema script, giving a new database file 16 KiB pages first. False
  // when closed, when the script is missing, or when SQLite rejects it (then
  // "SQLite error: ..." has been printed).
  bool apply_schema();

  // Runs one or more statements; false (after "SQLite error: ...") on failure.
  bool exec_sql(const char* sql);

  // Runs the named statement of the catalog (begin_immediate, commit, rollback).
  bool exec_named(const char* name);

  // The anchor hashes of `source`, newest first; empty when none or on failure.
  std::vector<std::int64_t> load_anchor(const std::string& source);

  // Stores `records` (oldest first) for `source` with their tokens and the new anchor, in one
  // transaction. Returns the number of history rows inserted; 0 on any failure, in which
  // case nothing of it is stored. `keep_anchor` leaves the stored anchor as it is: for records
  // from a read that ended early, so that the next read still goes back over what it missed.
  std::size_t ingest_records(const std::string& source, const std::vector<HistoryRecord>& records,
                             const std::vector<std::int64_t>& old_anchor, bool keep_anchor = false);

  // Creates the index of command texts that lets a search find the newest distinct commands
  // and their latest timestamps without reading the whole history. Creating it over a large
  // history takes seconds, so the sync thread runs it after a pass rather than before one;
  // once it exists this is only a schema check. False, silently, on failure (or interruption).
  bool ensure_search_index();

  // Fills an empty token index from the whole history. True when the index had rows or
  // has been filled.
  bool ensure_token_index();

  void close();
  bool is_open() const { return db_ != nullptr; }
  sqlite3* handle() const { return db_; }

 private:
  std::size_t ingest_in_transaction(const std::string& source,
                                    const std::vector<HistoryRecord>& records,
                                    const std::vector<std::int64_t>& old_anchor, bool keep_anchor);

  sqlite3* db_ = nullptr;
};

// Opens the reader connection read-only (closing what `db` held first). False with `db`
// null on failure; nothing is printed.
bool open_read_only(sqlite3*& db, const std::string& path);

// Makes the statement running on `db` (if any) stop soon with an "interrupted" error. The
// one call that may come from a thread other than the connection's; `db` must stay open
// until it returns.
void interrupt_db(sqlite3* db);

// Closes a bare connection and nulls it; closing a null handle does nothing.
void close_db(sqlite3*& db);

}  // namespace quendrel
