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

bool HistoryStore::forget_command(const std::string& cmd, bool* locked) {
  if (locked != nullptr) *locked = false;
  if (!db_.is_open()) return false;
  WriteTransaction transaction(db_, locked != nullptr ? WhenLocked::Quiet : WhenLocked::Report);
  if (transaction.locked()) *locked = true;
  if (!transaction.active()) return false;
  {
    Statement remember = Statement::prepare(db_, "insert_forgotten");
    if (!remember || !remember.bind_text(1, cmd) || remember.step() != Step::Done) return false;
  }
  // Collected first: the rows are not deleted under the statement that reads them.
  std::vector<std::int64_t> ids;
  {
    Statement select = Statement::prepare(db_, "history_ids_of_cmd");
    if (!select || !select.bind_text(1, cmd)) return false;
    Step step = Step::Row;
    while ((step = select.step()) == Step::Row) ids.push_back(select.column_int64(0));
    if (step != Step::Done) return false;
  }
  // Every row holds the same text, so the same tokens.
  const std::vector<std::string> tokens = indexed_tokens(cmd);
  RowDeleter deleter(db_);
  for (const std::int64_t id : ids) {
    if (!deleter.delete_row(id, cmd, tokens)) return false;
  }
  if (!deleter.finish()) return false;
  return transaction.commit();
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
