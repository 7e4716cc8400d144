/*
 * Begins and ends SQLite transactions through named statements. ReadTransaction begins only on an
 * open, idle connection and commits, or else rolls back, in its destructor. WriteTransaction
 * begins immediately and tracks whether it is active; if it is destroyed before a commit, it
 * reports the connection's kept failure and rolls back.
 */
#include "store/transaction.h"

#include "store/statement.h"

namespace quendrel {

namespace {

bool run(const Connection& db, const char* name) {
  Statement stmt = Statement::prepare(db, name);
  // True only if the named statement prepares and steps to Done.
  return stmt && stmt.step() == Step::Done;
}

}  // namespace

ReadTransaction::ReadTransaction(Connection& db) : db_(db) {
  // When begun_ is false, the destructor does nothing.
  begun_ = db_.is_open() && !db_.in_transaction() && run(db_, "begin_read");
}

ReadTransaction::~ReadTransaction() {
  if (begun_ && !run(db_, "commit")) run(db_, "rollback");
}

WriteTransaction::WriteTransaction(Connection& db, WhenLocked when_locked) : db_(db) {
  if (when_locked == WhenLocked::Report) {
    // exec_named reports a failed begin itself; after a successful begin, clear_failure drops any
    // earlier kept failure so a later report concerns only this body.
    active_ = db_.exec_named("begin_immediate");
    if (active_) db_.clear_failure();
    return;
  }
  // Cleared first so that after a failed begin the kept failure is the begin's own; a lock is then
  // cleared silently and anything else is reported.
  db_.clear_failure();
  active_ = run(db_, "begin_immediate");
  if (active_) return;
  locked_ = db_.kept_failure_is_locked();
  if (locked_) {
    db_.clear_failure();
  } else {
    db_.report_failure();
  }
}

WriteTransaction::~WriteTransaction() {
  if (!active_) return;
  // Left without a commit: the body gave up, as a rule because one of its statements failed.
  db_.report_failure();
  rollback();
}

bool WriteTransaction::commit() {
  if (!active_) return false;
  if (db_.exec_named("commit")) {
    active_ = false;
    return true;
  }
  rollback();
  return false;
}

void WriteTransaction::rollback() {
  // Cleared first so the destructor never rolls back a second time.
  active_ = false;
  if (db_.in_transaction()) db_.exec_named("rollback");
}

}  // namespace quendrel
