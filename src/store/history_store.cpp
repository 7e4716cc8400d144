// Opening, closing and running scripts on the database connections.
#include "store/history_store.h"

#include <sqlite3.h>

#include <cstdio>

#include "store/query_catalog.h"
#include "store/statement.h"
#include "store/token_feed.h"

namespace quendrel {

namespace {

constexpr int BUSY_TIMEOUT_MS = 500;
constexpr int READ_WRITE_FLAGS = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
constexpr int READ_ONLY_FLAGS = SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX;

bool open_connection(sqlite3*& db, const std::string& path, int flags) {
  close_db(db);
  // SQLite stops at the first NUL: a path holding one would name some other file.
  if (path.find('\0') != std::string::npos) return false;
  sqlite3* handle = nullptr;
  if (::sqlite3_open_v2(path.c_str(), &handle, flags, /*zVfs=*/nullptr) != SQLITE_OK) {
    // SQLite usually hands back a handle even on failure; it must still be closed.
    if (handle != nullptr) ::sqlite3_close(handle);
    return false;
  }
  ::sqlite3_busy_timeout(handle, BUSY_TIMEOUT_MS);
  db = handle;
  return true;
}

}  // namespace

HistoryStore::~HistoryStore() { close(); }

bool HistoryStore::open_read_write(const std::string& path) {
  if (!open_connection(db_, path, READ_WRITE_FLAGS)) return false;
  // Imports write their token rows through it.
  if (register_token_feed(db_)) return true;
  close_db(db_);
  return false;
}

bool HistoryStore::apply_schema() {
  if (db_ == nullptr) return false;
  const char* schema = schema_sql();
  if (*schema == '\0') return false;
  // Larger pages than SQLite's 4 KiB default take a quarter of the writes (and system calls)
  // to import and checkpoint the same history. It only takes effect on a database that has
  // no page yet; an existing file keeps its size.
  return exec_named("new_database_page_size") && exec_sql(schema);
}

bool HistoryStore::exec_sql(const char* sql) {
  if (sql == nullptr) return false;
  char* message = nullptr;
  // A closed store has no connection to run on; it reports like a failure without a message.
  const int rc = db_ != nullptr ? ::sqlite3_exec(db_, sql, /*callback=*/nullptr, /*arg=*/nullptr, &message)
                                : SQLITE_MISUSE;
  if (rc == SQLITE_OK) return true;
  std::fprintf(stderr, "SQLite error: %s\n", message != nullptr ? message : "unknown");
  ::sqlite3_free(message);
  return false;
}

bool HistoryStore::exec_named(const char* name) {
  const char* sql = query_sql(name);
  if (sql == nullptr) return false;
  return exec_sql(sql);
}

bool HistoryStore::ensure_search_index() {
  // Quiet on failure: the index only speeds searches up, and stop() interrupts a long build.
  Statement create = Statement::prepare(db_, "create_cmd_index");
  return create && create.step() == SQLITE_DONE;
}

void HistoryStore::close() { close_db(db_); }

bool open_read_only(sqlite3*& db, const std::string& path) {
  return open_connection(db, path, READ_ONLY_FLAGS);
}

void interrupt_db(sqlite3* db) { ::sqlite3_interrupt(db); }

void close_db(sqlite3*& db) {
  if (db == nullptr) return;
  ::sqlite3_close(db);
  db = nullptr;
}

}  // namespace quendrel
