// A connection to the history database, read-only or read-write, owned: closing it is checked
// (a close that SQLite refuses because a statement is still open is a bug), and every path
// out of its owner's scope closes it. Used by one thread at a time, except interrupt().
#pragma once

#include <cstdint>
#include <string>

#include "platform/unique_handle.h"

struct sqlite3;

namespace quendrel {

enum class Access { ReadOnly, ReadWrite };

// Prints "SQLite error: MESSAGE" ("unknown" for a null message) through print_diagnostic.
void report_sqlite_error(const char* message);

// Closes a connection and reports (and, in debug builds, asserts on) a close that fails:
// SQLite refuses to close while a statement of the connection is still open, and the
// connection would then stay open, holding its locks and its write-ahead log.
struct ConnectionTraits {
  using value_type = sqlite3*;
  static constexpr sqlite3* null() noexcept { return nullptr; }
  static void close(sqlite3* db) noexcept;
};

class Connection {
 public:
  Connection() = default;  // closed

  // Opens `path` (closing what is held first), creating the file for ReadWrite. Both modes
  // wait up to 500 ms on a lock. False (closed, nothing printed) when SQLite cannot open it,
  // and for ReadWrite also when SQLite could open it only for reading.
  bool open(const std::string& path, Access access);
  // Closes the connection; closing a closed one does nothing. See ConnectionTraits.
  void close() { db_.reset(); }
  bool is_open() const { return db_.valid(); }

  // Runs one or more statements; false (after "SQLite error: ...", or "unknown" when SQLite
  // gives no message) on failure, and on a closed connection without a message.
  bool exec(const char* sql);
  // Runs the named statement of the catalog; false when it is missing (the lookup printed
  // why) or fails as for exec.
  bool exec_named(const char* name);

  // Failures of statements, which print nothing themselves (a failed read may simply end a
  // search), kept for whoever must report them: a write transaction that gives up reports
  // the first failure of its body once. record_failure keeps SQLite's error of the call that
  // has just failed unless one is kept already; clear_failure forgets it; report_failure
  // prints it as "SQLite error: ..." and forgets it, but stays quiet for an interrupt
  // (stop() asks for one; it is no fault). True when a line was printed.
  void record_failure() const;
  void clear_failure() const { failure_code_ = 0; }
  bool report_failure() const;
  // Whether the failure kept is another connection's lock held past the busy time-out.
  bool kept_failure_is_locked() const;

  // Makes the statement running on this connection (if any) stop soon with an "interrupted"
  // error. The one call that may come from another thread; the connection must stay open
  // until it returns.
  void interrupt() const;

  // Whether a transaction is open (SQLite ends one by itself after some failures).
  bool in_transaction() const;
  // Whether a prepared statement of this connection has not been finalised yet.
  bool has_statements() const;
  // The file behind the connection; empty for an in-memory or temporary database.
  std::string filename() const;

  // Rows changed by the last INSERT, UPDATE or DELETE, and the row id of the last insert.
  std::int64_t changes() const;
  std::int64_t last_insert_rowid() const;

  // For the store's own files, which speak to SQLite directly.
  sqlite3* handle() const { return db_.get(); }

 private:
  platform::UniqueHandle<ConnectionTraits> db_;
  // Bookkeeping beside the handle, changed through const references like the handle's own
  // error state.
  mutable int failure_code_ = 0;  // 0 when none is kept
  mutable std::string failure_message_;
};

}  // namespace quendrel
