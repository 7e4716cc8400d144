// Deletes history rows with their token rows and their context (where a journal gave one),
// inside the caller's write transaction. Used
// where rows must go without a trace: the secret filter's clean-up and a command deleted from
// the search screen.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/connection.h"
#include "store/statement.h"

namespace quendrel {

class RowDeleter {
 public:
  explicit RowDeleter(const Connection& db);

  // False when a statement could not be prepared; delete_row then fails.
  bool ready() const { return remove_token_ && remove_context_ && remove_row_; }

  // Deletes row `id`, its token rows and its context; `tokens` are the row's text's indexed_tokens (the
  // index keeps long tokens cut, and the whole token would miss their rows). False on a
  // failed statement, which the transaction reports.
  bool delete_row(std::int64_t id, const std::vector<std::string>& tokens);

 private:
  Statement remove_token_;
  Statement remove_context_;
  Statement remove_row_;
};

}  // namespace quendrel
