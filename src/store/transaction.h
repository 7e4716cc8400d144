// Transactions on a Connection, ended by their owner's scope. Used by the connection's thread.
#pragma once

#include "store/connection.h"

namespace quendrel {

// One read transaction around the many small reads of one search, so that they all see the
// same state of the database (a sync pass may commit between two of them otherwise) and
// SQLite takes its read lock once instead of once per statement.
class ReadTransaction {
 public:
  // Begins a deferred transaction on `db`. When that fails (the connection is closed or
  // already in a transaction, or the statement is missing) the reads simply run without it.
  explicit ReadTransaction(Connection& db);
  // Ends the transaction; a failed COMMIT is rolled back so the connection never stays
  // pinned to an old snapshot of the history.
  ~ReadTransaction();
  ReadTransaction(const ReadTransaction&) = delete;
  ReadTransaction& operator=(const ReadTransaction&) = delete;

 private:
  Connection& db_;
  bool begun_ = false;
};

// One BEGIN IMMEDIATE transaction of the writer. Every failure is reported once: begin and
// commit print "SQLite error: ..." through exec_named; a statement of the body that failed
// (whose step prints nothing) is reported when the transaction ends without a commit, with
// SQLite's message for it (a full disk, a file system turned read-only), unless it was
// interrupted; and the rollback runs only while a transaction is still open (SQLite has
// already rolled back after some failures, such as an interrupt or a full disk, and a second
// ROLLBACK would only print an error about a transaction that no longer exists).
//
//   WriteTransaction transaction(db);
//   if (!transaction.active()) return 0;
//   ... statements, finalised before the transaction ends; return 0 on failure ...
//   if (!transaction.commit()) return 0;
// What a BEGIN does when another connection keeps the write lock past the busy time-out:
// report it like any failure, or stay quiet for a caller that will try again later.
enum class WhenLocked { Report, Quiet };

class WriteTransaction {
 public:
  explicit WriteTransaction(Connection& db, WhenLocked when_locked = WhenLocked::Report);
  // Reports the body's failed statement, if any, and rolls back what was neither committed
  // nor ended by SQLite.
  ~WriteTransaction();
  WriteTransaction(const WriteTransaction&) = delete;
  WriteTransaction& operator=(const WriteTransaction&) = delete;

  // Whether BEGIN succeeded and the transaction has not ended yet.
  bool active() const { return active_; }

  // Whether BEGIN failed, quietly, on another connection's lock (WhenLocked::Quiet only).
  bool locked() const { return locked_; }

  // Commits; a COMMIT that fails (and may leave the transaction open, for a deferred
  // constraint) is rolled back. False then, and when the transaction is not active.
  bool commit();

 private:
  void rollback();

  Connection& db_;
  bool active_ = false;
  bool locked_ = false;
};

}  // namespace quendrel
