/*
 * Turns a RowFilter into a ResolvedFilter by looking its value up once with the
 * "find_context_text" statement, then answers per row or per context whether it is admitted by
 * comparing context-text ids. The failure test comes before the field test.
 */
#include "search/row_filter.h"

#include "store/journal_records.h"
#include "store/statement.h"

namespace quendrel {
namespace {

// Directory and repository values share one kind of text; None gives 0, which resolve_filter never
// sends.
int text_kind(RowFilter::Field field) {
  switch (field) {
    case RowFilter::Field::Directory:
    case RowFilter::Field::Repository:
      return PLACE_TEXT;
    case RowFilter::Field::Session:
      return SESSION_TEXT;
    case RowFilter::Field::Host:
      return HOST_TEXT;
    case RowFilter::Field::None:
      break;
  }
  return 0;
}

}  // namespace

bool ResolvedFilter::admits(std::int64_t dir, std::int64_t repo, std::int64_t session, std::int64_t host,
                            std::optional<std::int64_t> exit_status) const {
  if (hide_failed && exit_status && *exit_status != 0) return false;
  switch (field) {
    case RowFilter::Field::None:
      return true;
    case RowFilter::Field::Directory:
      // Unknown ids are 0, so without the value_id check an unresolved filter would admit every
      // row with that field unknown.
      return value_id != 0 && dir == value_id;
    case RowFilter::Field::Repository:
      return value_id != 0 && repo == value_id;
    case RowFilter::Field::Session:
      return value_id != 0 && session == value_id;
    case RowFilter::Field::Host:
      return value_id != 0 && host == value_id;
  }
  return false;
}

bool ResolvedFilter::admits(const RowContexts::Ids& ids) const {
  // Any non-zero status would do; a row not marked failed counts as having no known status and is
  // kept.
  return admits(ids.dir, ids.repo, ids.session, ids.host,
                ids.failed ? std::optional<std::int64_t>(1) : std::nullopt);
}

std::optional<ResolvedFilter> resolve_filter(Connection& db, const RowFilter& filter) {
  ResolvedFilter resolved;
  resolved.field = filter.field;
  resolved.hide_failed = filter.hide_failed;
  if (filter.field == RowFilter::Field::None || filter.value.empty()) return resolved;
  Statement find = Statement::prepare(db, "find_context_text");
  if (!find || !find.bind_int(1, text_kind(filter.field)) || !find.bind_text(2, filter.value)) return std::nullopt;
  switch (find.step()) {
    case Step::Row:
      resolved.value_id = find.column_int64(0);
      return resolved;
    // No stored text matches: value_id stays 0, so the filter admits nothing.
    case Step::Done:
      return resolved;
    case Step::Error:
      break;
  }
  return std::nullopt;
}

}  // namespace quendrel
