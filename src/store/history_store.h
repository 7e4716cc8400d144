// The read-write side of the history database: the schema and the writes of the sync thread.
// A HistoryStore is used by one thread at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "store/connection.h"
#include "store/history_record.h"
#include "store/journal_records.h"
#include "store/secret_filter.h"

namespace quendrel {

// Owns one read-write connection; closed until opened. Not copyable.
class HistoryStore {
 public:
  HistoryStore() = default;
  HistoryStore(const HistoryStore&) = delete;
  HistoryStore& operator=(const HistoryStore&) = delete;

  // Opens `path` read-write, creating the file when missing; closes any held connection
  // first. False (store closed, nothing printed) when SQLite cannot open it for writing
  // (see Connection::open).
  bool open_read_write(const std::string& path);

  // Runs the embedded schema script, giving a new database file 16 KiB pages first. False
  // when closed, when the script is missing, or when SQLite rejects it (then
  // "SQLite error: ..." has been printed).
  bool apply_schema();

  // Runs one or more statements; false (after "SQLite error: ...") on failure.
  bool exec_sql(const char* sql);

  // Runs the named statement of the catalog (begin_immediate, commit, rollback).
  bool exec_named(const char* name);

  // Installs the filter of commands never stored (none until called) and, when its settings
  // differ from those the stored commands were last checked with, removes the stored rows it
  // matches and records the new settings, in one transaction. False when that fails (then
  // "SQLite error: ..." may have been printed); the filter is installed either way.
  bool apply_secret_filter(SecretFilter filter);

  // Removes every stored row whose command is exactly `cmd`, whatever its source, with its
  // token rows, and remembers the text so that no later ingest stores it again: deleting it
  // from the search screen must outlast the next read of a rewritten history file. One
  // transaction; false when it fails, and then nothing has changed. With `locked` given, a
  // database that another connection kept locked past the busy time-out sets *locked and
  // prints nothing (the caller tries again later); otherwise *locked is set false.
  bool forget_command(const std::string& cmd, bool* locked = nullptr);

  // The anchor hashes of `source`, newest first; empty when none or on failure.
  std::vector<std::int64_t> load_anchor(const std::string& source);

  // Stores `records` (oldest first) for `source` with their tokens and the new anchor, in one
  // transaction; the records the secret filter matches, and the commands forgotten, are left
  // out but still move the anchor. Returns the number of history rows inserted; 0 on any
  // failure, in which case nothing of it is stored. `keep_anchor` leaves the stored anchor as
  // it is: for records from a read that ended early, so that the next read still goes back over what it missed.
  std::size_t ingest_records(const std::string& source, const std::vector<HistoryRecord>& records,
                             const std::vector<std::int64_t>& old_anchor, bool keep_anchor = false);

  // How far each journal file has been read, as the last successful ingest_journal left it,
  // in name order (bytewise); empty on failure (every file is then read from its start, and
  // nothing is stored twice).
  std::vector<JournalFileState> load_journal_files();
  // The same, one file at a time without a copy: `visit` sees each state (its name valid
  // during the call only) and returns false to stop. False when the states could not all be
  // read.
  bool visit_journal_files(const std::function<bool(const JournalFileStateView&)>& visit);

  // Stores the journal commands of one pass (oldest first) with their tokens and context, and
  // the journal files' new states, in one transaction. Commands the secret filter matches, and
  // those forgotten, are left out (no history row, no context) but their files move on. A
  // command whose line is already stored adds nothing. Returns the number of history rows
  // inserted, or nothing on failure, and then nothing of it is stored.
  std::optional<std::size_t> ingest_journal(const std::vector<JournalRecord>& records,
                                            const std::vector<JournalFileState>& files);

  // Rows of history in the first step of build_indexes: a short transaction even on a loaded
  // machine. Later steps on the same store grow while they take little time.
  static constexpr std::int64_t INDEX_STEP_ROWS = 20000;

  // Marks the word index of a history stored without one (rows, no token rows) as to be
  // filled, before any row is stored with its tokens: from then on the word index counts as
  // incomplete until build_indexes or ensure_token_index has filled it. Cheap; false on a
  // failure.
  bool begin_token_backfill();

  // Fills the word index from the whole history when it is empty (and finishes a fill begun
  // before), in steps. True when the index had rows or has been filled.
  bool ensure_token_index();

  // Brings the indexes that are filled in steps up to the newest row: the latest timestamp of
  // each command text, which the list of the newest commands reads, and a word index being
  // filled. Each step takes some thousands of rows in a transaction of its own, so a run cut
  // short (stop() interrupts the step in progress, which is rolled back) keeps the steps
  // before it and the next run goes on from there. Stops when `cancel` turns true, on a
  // failure and when another connection holds the write lock (all silently). True when
  // everything is indexed.
  bool build_indexes(const std::atomic<bool>* cancel = nullptr);

  // One step of build_indexes: Done when nothing was left to do, Partial when there is more,
  // Failed as build_indexes fails. A quick step makes the next one larger, a slow one smaller.
  enum class IndexStep { Done, Partial, Failed };
  IndexStep index_step();

  // The rows of the next step, and whether later steps may take more or fewer (tests and
  // benchmarks take steps of their own size).
  void set_index_step_rows(std::int64_t rows, bool adapt = true) {
    index_step_rows_ = rows;
    adapt_step_rows_ = adapt;
  }
  std::int64_t index_step_rows() const { return index_step_rows_; }

  void close() { db_.close(); }
  bool is_open() const { return db_.is_open(); }
  // The connection, for reads through the catalog's statements and for interrupt().
  Connection& connection() { return db_; }

 private:
  std::size_t ingest_in_transaction(const std::string& source,
                                    const std::vector<HistoryRecord>& records,
                                    const std::vector<std::int64_t>& old_anchor, bool keep_anchor);

  bool remove_stored_secrets();
  // The texts of forget_command, read inside the caller's transaction; false on failure.
  bool load_forgotten(std::unordered_set<std::string>& texts);

  Connection db_;
  SecretFilter filter_;
  std::int64_t index_step_rows_ = INDEX_STEP_ROWS;
  bool adapt_step_rows_ = true;
};

}  // namespace quendrel
