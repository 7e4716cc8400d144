// Which rows a search looks at, by where and how they ran (the context that journals give a
// command): those of one directory, one repository, one shell session or one host, and, when
// failed commands are hidden, only those that did not fail. Within the rows a filter admits,
// a search orders and de-duplicates as it does over the whole history, and each result
// carries its text's newest admitted row. Plain values; thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "search/row_contexts.h"
#include "store/connection.h"

namespace quendrel {

struct RowFilter {
  enum class Field : std::uint8_t { None, Directory, Repository, Session, Host };
  Field field = Field::None;
  // The directory key (journal/directory_key.h) of the directory, or of the repository's top
  // directory; the session id; the host name. Empty: nothing to filter by, nothing admitted.
  std::string value;
  // Leaves out rows with a known, non-zero exit status; rows without one are kept.
  bool hide_failed = false;

  // Whether every row is admitted: the plain search.
  bool admits_all() const { return field == Field::None && !hide_failed; }
  bool operator==(const RowFilter&) const = default;
};

// A RowFilter with its value looked up among the stored context texts.
struct ResolvedFilter {
  RowFilter::Field field = RowFilter::Field::None;
  std::int64_t value_id = 0;  // the context text's id; 0 when no stored row has the value
  bool hide_failed = false;

  // Whether a filter on a field admits nothing at all (its value is in no stored row).
  bool admits_none() const { return field != RowFilter::Field::None && value_id == 0; }
  // Whether a row with these context ids (0: unknown) and exit status is admitted.
  bool admits(std::int64_t dir, std::int64_t repo, std::int64_t session, std::int64_t host,
              std::optional<std::int64_t> exit_status) const;
  bool admits(const RowContexts::Ids& ids) const;

  bool operator==(const ResolvedFilter&) const = default;
};

// Looks the filter's value up on `db`; nothing when the statement cannot run.
std::optional<ResolvedFilter> resolve_filter(Connection& db, const RowFilter& filter);

}  // namespace quendrel
