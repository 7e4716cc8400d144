#include "store/connection.h"

#include <sqlite3.h>

#include <cassert>
#include <string>
#include <utility>

#include "store/diagnostics.h"
#include "store/query_catalog.h"

namespace quendrel {

namespace {

constexpr int BUSY_TIMEOUT_MS = 500;
constexpr int READ_WRITE_FLAGS = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
constexpr int READ_ONLY_FLAGS = SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX;

// An interrupt() that came while no statement ran stays pending until the next statement
// starts, and the checkpoint that the last connection to a database runs while closing
// honours it: the write-ahead log would be left behind, whole. Starting a statement with
// none running clears it.
void clear_pending_interrupt(sqlite3* db) {
  const char* sql = query_sql("clear_interrupt");
  sqlite3_stmt* stmt = nullptr;
  if (sql != nullptr && ::sqlite3_prepare_v2(db, sql, -1, &stmt, /*pzTail=*/nullptr) == SQLITE_OK) {
    ::sqlite3_step(stmt);
  }
  ::sqlite3_finalize(stmt);
}

}  // namespace

void report_sqlite_error(const char* message) {
  print_diagnostic(std::string("SQLite error: ") + (message != nullptr ? message : "unknown"));
}

void ConnectionTraits::close(sqlite3* db) noexcept {
  clear_pending_interrupt(db);
  if (::sqlite3_close(db) == SQLITE_OK) return;
  report_sqlite_error(::sqlite3_errmsg(db));
  assert(!"a database connection was closed with a statement still open");
  // Not to leak it in release builds: it closes once its last statement is finalised.
  ::sqlite3_close_v2(db);
}

bool Connection::open(const std::string& path, Access access) {
  close();
  // SQLite stops at the first NUL: a path holding one would name some other file.
  if (path.find('\0') != std::string::npos) return false;
  sqlite3* handle = nullptr;
  const int flags = access == Access::ReadWrite ? READ_WRITE_FLAGS : READ_ONLY_FLAGS;
  const int rc = ::sqlite3_open_v2(path.c_str(), &handle, flags, /*zVfs=*/nullptr);
  // SQLite usually hands back a handle even on failure; it must still be closed.
  platform::UniqueHandle<ConnectionTraits> opened(handle);
  if (rc != SQLITE_OK) return false;
  // SQLite quietly falls back to read-only when the file cannot be opened for writing (a
  // folder remounted read-only while -wal and -shm exist still opens and reads): every write
  // would then fail or be skipped, and the history would silently stop being recorded.
  if (access == Access::ReadWrite && ::sqlite3_db_readonly(handle, "main") != 0) return false;
  ::sqlite3_busy_timeout(handle, BUSY_TIMEOUT_MS);
  db_ = std::move(opened);
  return true;
}

bool Connection::exec(const char* sql) {
  if (sql == nullptr) return false;
  char* message = nullptr;
  // A closed connection has nothing to run on; it reports like a failure without a message.
  const int rc = is_open() ? ::sqlite3_exec(handle(), sql, /*callback=*/nullptr, /*arg=*/nullptr, &message)
                           : SQLITE_MISUSE;
  if (rc == SQLITE_OK) return true;
  report_sqlite_error(message);
  ::sqlite3_free(message);
  return false;
}

bool Connection::exec_named(const char* name) {
  const char* sql = query_sql(name);
  if (sql == nullptr) return false;
  return exec(sql);
}

void Connection::record_failure() const {
  if (!is_open() || failure_code_ != 0) return;
  const int code = ::sqlite3_errcode(handle());
  if (code == SQLITE_OK || code == SQLITE_ROW || code == SQLITE_DONE) return;
  failure_code_ = code;
  failure_message_ = ::sqlite3_errmsg(handle());
}

bool Connection::report_failure() const {
  const int code = failure_code_;
  clear_failure();
  if (code == 0 || code == SQLITE_INTERRUPT) return false;
  report_sqlite_error(failure_message_.c_str());
  return true;
}

bool Connection::kept_failure_is_locked() const {
  const int primary = failure_code_ & 0xff;  // extended codes keep the primary one in their low byte
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

void Connection::interrupt() const {
  if (is_open()) ::sqlite3_interrupt(handle());
}

bool Connection::in_transaction() const { return is_open() && ::sqlite3_get_autocommit(handle()) == 0; }

bool Connection::has_statements() const {
  return is_open() && ::sqlite3_next_stmt(handle(), nullptr) != nullptr;
}

std::string Connection::filename() const {
  const char* file = is_open() ? ::sqlite3_db_filename(handle(), "main") : nullptr;
  return file != nullptr ? std::string(file) : std::string();
}

std::int64_t Connection::changes() const { return ::sqlite3_changes(handle()); }

std::int64_t Connection::last_insert_rowid() const { return ::sqlite3_last_insert_rowid(handle()); }

}  // namespace quendrel
