// A prepared statement of the named-statement catalog, finalised by its owner so that no path
// through an operation leaks one (a leaked statement would keep its connection from closing).
// Move-only; used by the thread that owns the connection it was prepared on, and finalised
// before that connection closes.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/unique_handle.h"
#include "store/connection.h"

struct sqlite3_stmt;

namespace quendrel {

struct StatementTraits {
  using value_type = sqlite3_stmt*;
  static constexpr sqlite3_stmt* null() noexcept { return nullptr; }
  static void close(sqlite3_stmt* stmt) noexcept;
};

// What one step of a statement gave: a row to read, the end of the rows, or a failure
// (busy, interrupted, constraint, I/O...), which callers treat as the end of what they get.
enum class Step { Row, Done, Error };

class Statement {
 public:
  Statement() = default;

  // Prepares the catalog statement `name` on `db`. An empty Statement (false) when `db` is
  // closed, the name is missing from the catalog (query_sql has printed why) or SQLite
  // rejects the text (silently: callers decide what a failure means; SQLite's error is kept
  // by Connection::record_failure, as for a failed step).
  // REQUIRES: `db` outlives the statement and does not move.
  static Statement prepare(const Connection& db, const char* name);

  explicit operator bool() const { return stmt_.valid(); }

  // Bind by 1-based parameter number; text is copied by SQLite. False when SQLite refuses
  // (its error is kept by Connection::record_failure).
  bool bind_text(int index, std::string_view text);
  // Binds without a copy: the bytes must stay valid and unchanged until the parameter is
  // bound again or the statement is finalised. For the hot loops of an import.
  bool bind_text_unowned(int index, std::string_view text);
  bool bind_int64(int index, std::int64_t value);
  bool bind_int(int index, int value);
  bool bind_null(int index);
  // The value, or SQL NULL for nothing.
  bool bind_optional_int64(int index, const std::optional<std::int64_t>& value) {
    return value ? bind_int64(index, *value) : bind_null(index);
  }

  // A failure is kept by Connection::record_failure.
  Step step();
  // Makes the statement ready to run again; bindings are kept until overwritten.
  void reset();

  std::int64_t column_int64(int column) const;
  // The column's integer, or nothing for SQL NULL.
  std::optional<std::int64_t> column_optional_int64(int column) const;
  // The column's bytes (all of them, NUL bytes included); nullopt for SQL NULL.
  std::optional<std::string_view> column_text(int column) const;

 private:
  Statement(sqlite3_stmt* stmt, const Connection* db) : stmt_(stmt), db_(db) {}
  // Passes `ok` on, keeping SQLite's error for a bind it refused.
  bool bound(bool ok) const;
  platform::UniqueHandle<StatementTraits> stmt_;
  const Connection* db_ = nullptr;
};

}  // namespace quendrel
