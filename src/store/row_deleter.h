// Deletes history rows with their token rows and their context (where a journal gave one),
// inside the caller's write transaction. Used where rows must go without a trace: the secret
// filter's clean-up and a command deleted from the search screen. Both take every row of a
// text, so the text's latest timestamp goes too.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "store/connection.h"
#include "store/statement.h"

namespace quendrel {

class RowDeleter {
 public:
  explicit RowDeleter(const Connection& db);

  // False when a statement could not be prepared; delete_row then fails.
  bool ready() const { return remove_token_ && remove_context_ && remove_row_ && remove_latest_; }

  // Deletes row `id` of the text `cmd`, its token rows, its context and the text's latest
  // timestamp; `tokens` are the text's indexed_tokens (the index keeps long tokens cut, and
  // the whole token would miss their rows). False on a failed statement, which the
  // transaction reports.
  bool delete_row(std::int64_t id, std::string_view cmd, const std::vector<std::string>& tokens);

  // After the last delete_row: the newest rows may have gone, and SQLite gives their ids to
  // the next rows stored, which the index of latest timestamps must not take for done.
  bool finish();

 private:
  const Connection& db_;
  Statement remove_token_;
  Statement remove_context_;
  Statement remove_row_;
  Statement remove_latest_;
};

}  // namespace quendrel
