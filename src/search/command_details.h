// Where, when and how one stored row ran, as the search screen shows it under the list and
// in the row: read back from the context a journal gave the row. Runs on the caller's thread
// with the connection it is given.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "store/connection.h"

namespace quendrel {

struct CommandDetails {
  std::optional<std::int64_t> start_ms, duration_ms, exit_status;  // absent: unknown
  std::string host, session, shell, cwd;                           // empty: unknown

  // A known, non-zero exit status.
  bool failed() const { return exit_status && *exit_status != 0; }
  bool operator==(const CommandDetails&) const = default;
};

// The context of the row `history_id`; nothing when it has none (a history file's row) or
// the statement cannot run.
std::optional<CommandDetails> fetch_command_details(Connection& db, std::int64_t history_id);

// Whether some stored row has a context at all (false too when the statement cannot run).
bool has_any_context(Connection& db);

}  // namespace quendrel
