/*
 * Opens a read transaction through statements looked up by name and ends it on destruction,
 * rolling back if the commit fails.
 */
#include "search/read_transaction.h"

#include <sqlite3.h>

#include "store/statement.h"

namespace quendrel {

namespace {

bool run(sqlite3* db, const char* name) {
  Statement stmt = Statement::prepare(db, name);
  return stmt && stmt.step() == SQLITE_DONE;
}

}  // namespace

ReadTransaction::ReadTransaction(sqlite3* db) : db_(db) {
  // This is skipped inside an already open transaction, which leaves the outer one in charge.
  begun_ = db_ != nullptr && ::sqlite3_get_autocommit(db_) != 0 && run(db_, "begin_read");
}

ReadTransaction::~ReadTransaction() {
  if (begun_ && !run(db_, "commit")) run(db_, "rollback");
}

}  // namespace quendrel
