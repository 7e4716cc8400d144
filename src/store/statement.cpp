#include "store/statement.h"

#include <sqlite3.h>

#include <climits>
#include <utility>

#include "store/query_catalog.h"

namespace quendrel {

Statement::~Statement() { ::sqlite3_finalize(stmt_); }

Statement::Statement(Statement&& other) noexcept : stmt_(std::exchange(other.stmt_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    ::sqlite3_finalize(stmt_);
    stmt_ = std::exchange(other.stmt_, nullptr);
  }
  return *this;
}

Statement Statement::prepare(sqlite3* db, const char* name) {
  if (db == nullptr) return {};
  const char* sql = query_sql(name);
  if (sql == nullptr) return {};
  sqlite3_stmt* stmt = nullptr;
  if (::sqlite3_prepare_v2(db, sql, -1, &stmt, /*pzTail=*/nullptr) != SQLITE_OK) {
    ::sqlite3_finalize(stmt);  // normally null already; finalising null is a no-op
    return {};
  }
  return Statement(stmt);
}

namespace {

bool bind_text_with(sqlite3_stmt* stmt, int index, std::string_view text, sqlite3_destructor_type lifetime) {
  if (text.size() > static_cast<std::size_t>(INT_MAX)) return false;
  // A null pointer would bind SQL NULL; an empty command is an empty string, not NULL.
  const char* data = text.data() != nullptr ? text.data() : "";
  return ::sqlite3_bind_text(stmt, index, data, static_cast<int>(text.size()), lifetime) == SQLITE_OK;
}

}  // namespace

bool Statement::bind_text(int index, std::string_view text) {
  return bind_text_with(stmt_, index, text, SQLITE_TRANSIENT);
}

bool Statement::bind_text_unowned(int index, std::string_view text) {
  return bind_text_with(stmt_, index, text, SQLITE_STATIC);
}

bool Statement::bind_int64(int index, std::int64_t value) {
  return ::sqlite3_bind_int64(stmt_, index, static_cast<sqlite3_int64>(value)) == SQLITE_OK;
}

bool Statement::bind_int(int index, int value) {
  return ::sqlite3_bind_int(stmt_, index, value) == SQLITE_OK;
}

int Statement::step() { return ::sqlite3_step(stmt_); }

void Statement::reset() { ::sqlite3_reset(stmt_); }

std::int64_t Statement::column_int64(int column) const {
  return static_cast<std::int64_t>(::sqlite3_column_int64(stmt_, column));
}

std::optional<std::string_view> Statement::column_text(int column) const {
  const unsigned char* text = ::sqlite3_column_text(stmt_, column);
  if (text == nullptr) return std::nullopt;
  // Asked after the text so that the length is that of the converted value.
  const int size = ::sqlite3_column_bytes(stmt_, column);
  return std::string_view(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size));
}

}  // namespace quendrel
