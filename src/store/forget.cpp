// Commands deleted from the search screen: their rows go, and the text is remembered so that
// ingest leaves it out from then on.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "store/history_store.h"
#include "store/statement.h"
#include "store/token_rows.h"
#include "store/transaction.h"

namespace quendrel {

bool HistoryStore::forget_command(const std::string& cmd) {
  if (!db_.is_open()) return false;
  WriteTransaction transaction(db_);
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
  if (!ids.empty()) {
    Statement remove_row = Statement::prepare(db_, "delete_history_row");
    Statement remove_token = Statement::prepare(db_, "delete_token_rows");
    if (!remove_row || !remove_token) return false;
    // Every row holds the same text, so the same tokens; each goes by the token index's own
    // key rather than by a scan of the whole index.
    const std::vector<std::string> tokens = indexed_tokens(cmd);
    for (const std::int64_t id : ids) {
      for (const std::string& token : tokens) {
        const bool bound = remove_token.bind_text_unowned(1, token) && remove_token.bind_int64(2, id);
        const Step step = bound ? remove_token.step() : Step::Error;
        remove_token.reset();
        if (step != Step::Done) return false;
      }
      const Step step = remove_row.bind_int64(1, id) ? remove_row.step() : Step::Error;
      remove_row.reset();
      if (step != Step::Done) return false;
    }
  }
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
