// Test helpers: a scratch database with the schema applied, and direct reads of its tables
// through SQLite so that tests check what is stored, not what the store says it stored.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/connection.h"
#include "store/history_store.h"
#include "test_support.h"

struct sqlite3;

namespace quendrel::testing {

using Row = std::vector<std::optional<std::string>>;  // nullopt for SQL NULL

// Runs `sql` (test-only SQL) on `db` and returns every row, column values as bytes.
// Fails the current test when SQLite rejects the statement.
std::vector<Row> query_rows(sqlite3* db, const std::string& sql);
// The single integer that `sql` yields (or -1 when it yields no row).
std::int64_t query_int(sqlite3* db, const std::string& sql);
// Runs statements that return nothing; false (with SQLite's message in the test log) on error.
bool exec(sqlite3* db, const std::string& sql);

struct StoredRow {
  std::string source;
  std::int64_t ts;
  std::string cmd;
  std::int64_t cmd_hash;
  bool operator==(const StoredRow&) const = default;
};
std::vector<StoredRow> history_rows(sqlite3* db);                 // in id order
std::vector<std::string> tokens_of(sqlite3* db, std::int64_t id);  // in pos order
std::vector<std::int64_t> anchor_of(sqlite3* db, const std::string& source);

// The same reads through a Connection, for tests outside the store.
inline std::vector<Row> query_rows(const Connection& db, const std::string& sql) {
  return query_rows(db.handle(), sql);
}
inline std::int64_t query_int(const Connection& db, const std::string& sql) { return query_int(db.handle(), sql); }
inline bool exec(const Connection& db, const std::string& sql) { return exec(db.handle(), sql); }
inline std::vector<StoredRow> history_rows(const Connection& db) { return history_rows(db.handle()); }
inline std::vector<std::string> tokens_of(const Connection& db, std::int64_t id) { return tokens_of(db.handle(), id); }
inline std::vector<std::int64_t> anchor_of(const Connection& db, const std::string& source) {
  return anchor_of(db.handle(), source);
}

// Counts the statement runs on a connection whose SQL mentions `needle` (all when empty),
// while it lives.
class StatementCounter {
 public:
  StatementCounter(const Connection& db, std::string needle);
  ~StatementCounter();
  StatementCounter(const StatementCounter&) = delete;
  StatementCounter& operator=(const StatementCounter&) = delete;
  int take();

 private:
  static int on_statement(unsigned, void* self, void*, void* sql);
  sqlite3* db_;
  std::string needle_;
  int count_ = 0;
};

// While it lives, SQLite's default file layer opens every database file read-only, as it does
// by itself on a file system remounted read-only (it falls back to reading when a file cannot
// be opened for writing). Not thread-safe: tests only, with no connection opening meanwhile
// on another thread.
class ReadOnlyFiles {
 public:
  ReadOnlyFiles();
  ~ReadOnlyFiles();
  ReadOnlyFiles(const ReadOnlyFiles&) = delete;
  ReadOnlyFiles& operator=(const ReadOnlyFiles&) = delete;
};

// A database file in a fresh temporary directory, opened read-write with the schema applied.
class ScratchDb {
 public:
  ScratchDb();
  const std::string& path() const { return path_; }
  HistoryStore& store() { return store_; }
  sqlite3* db() { return store_.connection().handle(); }
  Connection& connection() { return store_.connection(); }

 private:
  TempDir dir_;
  std::string path_;
  HistoryStore store_;
};

}  // namespace quendrel::testing
