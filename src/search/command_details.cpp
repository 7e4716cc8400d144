/*
 * Reads one row's context through the prepared statement "fetch_shown_context", and tests through
 * "has_context" whether any context exists. A failed prepare, bind or step gives nothing or false.
 */
#include "search/command_details.h"

#include "search/result_row.h"
#include "store/statement.h"

namespace quendrel {

std::optional<CommandDetails> fetch_command_details(Connection& db, std::int64_t history_id) {
  Statement fetch = Statement::prepare(db, "fetch_shown_context");
  // Only the first result row is read, and an id with no row gives nothing.
  if (!fetch || !fetch.bind_int64(1, history_id) || fetch.step() != Step::Row) return std::nullopt;
  CommandDetails details;
  details.start_ms = fetch.column_optional_int64(0);
  details.duration_ms = fetch.column_optional_int64(1);
  details.exit_status = fetch.column_optional_int64(2);
  details.host = text_or_empty(fetch, 3);
  details.session = text_or_empty(fetch, 4);
  details.shell = text_or_empty(fetch, 5);
  details.cwd = text_or_empty(fetch, 6);
  return details;
}

bool has_any_context(Connection& db) {
  Statement any = Statement::prepare(db, "has_context");
  return any && any.step() == Step::Row;
}

}  // namespace quendrel
