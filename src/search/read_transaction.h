// One read transaction around the many small reads of one search, so that they all see the
// same state of the database (a sync pass may commit between two of them otherwise) and
// SQLite takes its read lock once instead of once per statement. Used by one thread.
#pragma once

struct sqlite3;

namespace quendrel {

class ReadTransaction {
 public:
  // Begins a deferred transaction on `db`. When that fails (the connection is already in
  // one, or the statement is missing) the reads simply run without it.
  explicit ReadTransaction(sqlite3* db);
  // Ends the transaction; a failed COMMIT is rolled back so the connection never stays
  // pinned to an old snapshot of the history.
  ~ReadTransaction();
  ReadTransaction(const ReadTransaction&) = delete;
  ReadTransaction& operator=(const ReadTransaction&) = delete;

 private:
  sqlite3* db_;
  bool begun_ = false;
};

}  // namespace quendrel
