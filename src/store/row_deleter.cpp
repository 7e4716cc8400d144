#include "store/row_deleter.h"

#include "store/history_record.h"

namespace quendrel {

RowDeleter::RowDeleter(const Connection& db)
    : db_(db),
      remove_token_(Statement::prepare(db, "delete_token_rows")),
      remove_context_(Statement::prepare(db, "delete_command_context")),
      remove_row_(Statement::prepare(db, "delete_history_row")),
      remove_latest_(Statement::prepare(db, "delete_text_latest")) {}

bool RowDeleter::delete_row(std::int64_t id, std::string_view cmd, const std::vector<std::string>& tokens) {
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
  Step step = remove_row_.bind_int64(1, id) ? remove_row_.step() : Step::Error;
  remove_row_.reset();
  if (step != Step::Done) return false;
  step = remove_latest_.bind_int64(1, command_text_hash(cmd)) ? remove_latest_.step() : Step::Error;
  remove_latest_.reset();
  return step == Step::Done;
}

bool RowDeleter::finish() {
  Statement clamp = Statement::prepare(db_, "clamp_text_latest_progress");
  return clamp && clamp.step() == Step::Done;
}

}  // namespace quendrel
