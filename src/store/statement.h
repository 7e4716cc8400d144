// A prepared statement of the named-statement catalog, finalised by its destructor so that
// no path through an operation leaks one. Move-only; used by the thread that owns the
// connection it was prepared on.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace quendrel {

class Statement {
 public:
  Statement() = default;
  ~Statement();
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Prepares the catalog statement `name` on `db`. An empty Statement (false) when the name
  // is missing from the catalog (query_sql has printed why) or SQLite rejects the text
  // (silently: callers decide what a failure means).
  static Statement prepare(sqlite3* db, const char* name);

  explicit operator bool() const { return stmt_ != nullptr; }
  sqlite3_stmt* get() const { return stmt_; }

  // Bind by 1-based parameter number; text is copied by SQLite. False when SQLite refuses.
  bool bind_text(int index, std::string_view text);
  // Binds without a copy: the bytes must stay valid and unchanged until the parameter is
  // bound again or the statement is finalised. For the hot loops of an import.
  bool bind_text_unowned(int index, std::string_view text);
  bool bind_int64(int index, std::int64_t value);
  bool bind_int(int index, int value);

  // One sqlite3_step: SQLITE_ROW, SQLITE_DONE or an error code.
  int step();
  // Makes the statement ready to run again; bindings are kept until overwritten.
  void reset();

  std::int64_t column_int64(int column) const;
  // The column's bytes (all of them, NUL bytes included); nullopt for SQL NULL.
  std::optional<std::string_view> column_text(int column) const;

 private:
  explicit Statement(sqlite3_stmt* stmt) : stmt_(stmt) {}
  sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace quendrel
