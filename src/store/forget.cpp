// Commands deleted from the search screen: their rows go, and the text is remembered so that
// ingest leaves it out from then on.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "store/history_store.h"
#include "store/row_deleter.h"
#include "store/statement.h"
#include "store/token_rows.h"
#include "store/transaction.h"

namespace quendrel {

HistoryStore::ForgetResult HistoryStore::forget_command(const std::string& cmd) {
  if (!db_.is_open()) return ForgetResult::Failed;
  WriteTransaction transaction(db_, WhenLocked::Quiet);
  if (transaction.locked()) return ForgetResult::Locked;
  if (!transaction.active()) return ForgetResult::Failed;
  {
    Statement remember = Statement::prepare(db_, "insert_forgotten");
    if (!remember || !remember.bind_text(1, cmd) || remember.step() != Step::Done) return ForgetResult::Failed;
  }
  // Collected first: the rows are not deleted under the statement that reads them.
  std::vector<std::int64_t> ids;
  {
    Statement select = Statement::prepare(db_, "history_ids_of_cmd");
    if (!select || !select.bind_text(1, cmd)) return ForgetResult::Failed;
    Step step = Step::Row;
    while ((step = select.step()) == Step::Row) ids.push_back(select.column_int64(0));
    if (step != Step::Done) return ForgetResult::Failed;
  }
  // Every row holds the same text, so the same tokens.
  const std::vector<std::string> tokens = indexed_tokens(cmd);
  RowDeleter deleter(db_);
  for (const std::int64_t id : ids) {
    if (!deleter.delete_row(id, cmd, tokens)) return ForgetResult::Failed;
  }
  if (!deleter.finish()) return ForgetResult::Failed;
  return transaction.commit() ? ForgetResult::Done : ForgetResult::Failed;
}

bool HistoryStore::load_forgotten(std::unordered_set<std::string>& texts) {
  texts.clear();
  Statement select = Statement::prepare(db_, "select_forgotten");
  if (!select) return false;
  Step step = Step::Row;
  while ((step = select.step()) == Step::Row) {
    if (const std::optional<std::string_view> cmd = select.column_text(0)) texts.emplace(*cmd);
  }
  return step == Step::Done;
}

}  // namespace quendrel
