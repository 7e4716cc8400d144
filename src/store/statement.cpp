#include "store/statement.h"

#include <sqlite3.h>

#include <climits>

#include "store/query_catalog.h"

namespace quendrel {

void StatementTraits::close(sqlite3_stmt* stmt) noexcept { ::sqlite3_finalize(stmt); }

Statement Statement::prepare(const Connection& db, const char* name) {
  if (!db.is_open()) return {};
  const char* sql = query_sql(name);
  if (sql == nullptr) return {};
  sqlite3_stmt* stmt = nullptr;
  const int rc = ::sqlite3_prepare_v2(db.handle(), sql, -1, &stmt, /*pzTail=*/nullptr);
  Statement prepared(stmt, &db);  // normally null on failure; owned either way
  if (rc != SQLITE_OK) {
    db.record_failure();
    return {};
  }
  return prepared;
}

namespace {

bool bind_text_with(sqlite3_stmt* stmt, int index, std::string_view text, sqlite3_destructor_type lifetime) {
  if (text.size() > static_cast<std::size_t>(INT_MAX)) return false;
  // A null pointer would bind SQL NULL; an empty command is an empty string, not NULL.
  const char* data = text.data() != nullptr ? text.data() : "";
  return ::sqlite3_bind_text(stmt, index, data, static_cast<int>(text.size()), lifetime) == SQLITE_OK;
}

}  // namespace

bool Statement::bound(bool ok) const {
  if (!ok && db_ != nullptr) db_->record_failure();
  return ok;
}

bool Statement::bind_text(int index, std::string_view text) {
  return bound(bind_text_with(stmt_.get(), index, text, SQLITE_TRANSIENT));
}

bool Statement::bind_text_unowned(int index, std::string_view text) {
  return bound(bind_text_with(stmt_.get(), index, text, SQLITE_STATIC));
}

bool Statement::bind_int64(int index, std::int64_t value) {
  return bound(::sqlite3_bind_int64(stmt_.get(), index, static_cast<sqlite3_int64>(value)) == SQLITE_OK);
}

bool Statement::bind_int(int index, int value) {
  return bound(::sqlite3_bind_int(stmt_.get(), index, value) == SQLITE_OK);
}

bool Statement::bind_null(int index) { return bound(::sqlite3_bind_null(stmt_.get(), index) == SQLITE_OK); }

Step Statement::step() {
  const int rc = ::sqlite3_step(stmt_.get());
  if (rc == SQLITE_ROW) return Step::Row;
  if (rc == SQLITE_DONE) return Step::Done;
  // Kept now: finalising the other statements of the operation resets SQLite's own record.
  if (db_ != nullptr) db_->record_failure();
  return Step::Error;
}

void Statement::reset() { ::sqlite3_reset(stmt_.get()); }

std::int64_t Statement::column_int64(int column) const {
  return static_cast<std::int64_t>(::sqlite3_column_int64(stmt_.get(), column));
}

std::optional<std::int64_t> Statement::column_optional_int64(int column) const {
  if (::sqlite3_column_type(stmt_.get(), column) == SQLITE_NULL) return std::nullopt;
  return column_int64(column);
}

std::optional<std::string_view> Statement::column_text(int column) const {
  const unsigned char* text = ::sqlite3_column_text(stmt_.get(), column);
  if (text == nullptr) return std::nullopt;
  // Asked after the text so that the length is that of the converted value.
  const int size = ::sqlite3_column_bytes(stmt_.get(), column);
  return std::string_view(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size));
}

}  // namespace quendrel
