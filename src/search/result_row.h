// One row of a search statement (id, ts, source, cmd) as a SearchResult; shared by the
// SQLite paths and the in-memory copy's read-back.
#pragma once

#include <string>
#include <string_view>

#include "search/search_history.h"
#include "store/statement.h"

namespace quendrel {

// NULL text reads as empty.
inline std::string text_or_empty(const Statement& stmt, int column) {
  return std::string(stmt.column_text(column).value_or(std::string_view{}));
}

inline SearchResult read_result_row(const Statement& stmt) {
  SearchResult r;
  r.id = stmt.column_int64(0);
  r.ts = stmt.column_int64(1);
  r.source = text_or_empty(stmt, 2);
  r.cmd = text_or_empty(stmt, 3);
  return r;
}

}  // namespace quendrel
