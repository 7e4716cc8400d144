#include "store/row_deleter.h"

namespace quendrel {

RowDeleter::RowDeleter(const Connection& db)
    : remove_token_(Statement::prepare(db, "delete_token_rows")),
      remove_context_(Statement::prepare(db, "delete_command_context")),
      remove_row_(Statement::prepare(db, "delete_history_row")) {}

bool RowDeleter::delete_row(std::int64_t id, const std::vector<std::string>& tokens) {
  if (!ready()) return false;
  // By token and id: the token index's own key, so no scan of the whole index.
  for (const std::string& token : tokens) {
    const bool bound = remove_token_.bind_text_unowned(1, token) && remove_token_.bind_int64(2, id);
    const Step step = bound ? remove_token_.step() : Step::Error;
    remove_token_.reset();
    if (step != Step::Done) return false;
  }
  const Step context = remove_context_.bind_int64(1, id) ? remove_context_.step() : Step::Error;
  remove_context_.reset();
  if (context != Step::Done) return false;
  const Step step = remove_row_.bind_int64(1, id) ? remove_row_.step() : Step::Error;
  remove_row_.reset();
  return step == Step::Done;
}

}  // namespace quendrel
