// The writes of the sync thread: new history rows with their tokens, the per-source anchor,
// and the one-time fill of the token index.
#include <sqlite3.h>

#include <optional>

#include "store/history_store.h"
#include "store/statement.h"

namespace quendrel {

namespace {

// Indexes the tokens of `cmd` under `history_id`; `tokens` is scratch space reused between
// commands. False as soon as one insert fails.
bool insert_tokens(Statement& insert_token, std::int64_t history_id, std::string_view cmd,
                   std::vector<std::string>& tokens) {
  tokenize_command(cmd, tokens);
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const bool bound = insert_token.bind_text(1, tokens[i]) && insert_token.bind_int64(2, history_id) &&
                       insert_token.bind_int(3, static_cast<int>(i));
    const int rc = bound ? insert_token.step() : SQLITE_ERROR;
    insert_token.reset();
    if (rc != SQLITE_DONE) return false;
  }
  return true;
}

// Inserts the records and their tokens; the number of new rows, or nullopt when a statement
// is missing or any insert fails. Duplicates are ignored by the statement, not failures.
std::optional<std::size_t> insert_records(sqlite3* db, const std::string& source,
                                          const std::vector<HistoryRecord>& records) {
  Statement insert_history = Statement::prepare(db, "insert_history");
  if (!insert_history) return std::nullopt;
  Statement insert_token = Statement::prepare(db, "insert_token");
  if (!insert_token) return std::nullopt;

  std::size_t inserted = 0;
  std::vector<std::string> tokens;
  for (const HistoryRecord& record : records) {
    const bool bound = insert_history.bind_text(1, source) && insert_history.bind_int64(2, record.ts) &&
                       insert_history.bind_text(3, record.cmd) &&
                       insert_history.bind_int64(4, record.cmd_hash);
    const int rc = bound ? insert_history.step() : SQLITE_ERROR;
    // A record that fails to go in must fail the pass: the anchor is about to move past it,
    // and the next read would never offer it again.
    if (rc != SQLITE_DONE) return std::nullopt;
    if (::sqlite3_changes(db) > 0) {
      const std::int64_t id = ::sqlite3_last_insert_rowid(db);
      if (!insert_tokens(insert_token, id, record.cmd, tokens)) return std::nullopt;
      ++inserted;
    }
    insert_history.reset();
  }
  return inserted;
}

// The newest hashes first: the records from the last backwards, then the old anchor.
std::vector<std::int64_t> next_anchor(const std::vector<HistoryRecord>& records,
                                      const std::vector<std::int64_t>& old_anchor) {
  std::vector<std::int64_t> anchor;
  for (auto it = records.rbegin(); it != records.rend() && anchor.size() < ANCHOR_SIZE; ++it) {
    anchor.push_back(it->cmd_hash);
  }
  for (auto it = old_anchor.begin(); it != old_anchor.end() && anchor.size() < ANCHOR_SIZE; ++it) {
    anchor.push_back(*it);
  }
  return anchor;
}

bool replace_anchor(sqlite3* db, const std::string& source, const std::vector<std::int64_t>& anchor) {
  {
    Statement remove = Statement::prepare(db, "delete_anchor");
    if (!remove || !remove.bind_text(1, source) || remove.step() != SQLITE_DONE) return false;
  }
  Statement insert = Statement::prepare(db, "insert_anchor");
  if (!insert) return false;
  for (std::size_t j = 0; j < anchor.size(); ++j) {
    const bool bound = insert.bind_text(1, source) && insert.bind_int(2, static_cast<int>(j)) &&
                       insert.bind_int64(3, anchor[j]);
    const int rc = bound ? insert.step() : SQLITE_ERROR;
    insert.reset();
    if (rc != SQLITE_DONE) return false;
  }
  return true;
}

// Tokenizes every stored command. False when a statement is missing or a step fails.
bool backfill_tokens(sqlite3* db) {
  Statement select_all = Statement::prepare(db, "select_all_history");
  if (!select_all) return false;
  Statement insert_token = Statement::prepare(db, "insert_token");
  if (!insert_token) return false;

  std::vector<std::string> tokens;
  int rc = SQLITE_ROW;
  while ((rc = select_all.step()) == SQLITE_ROW) {
    const std::optional<std::string_view> cmd = select_all.column_text(1);
    if (!cmd) continue;
    if (!insert_tokens(insert_token, select_all.column_int64(0), *cmd, tokens)) return false;
  }
  // Anything but the end of the rows means part of the history went unindexed.
  return rc == SQLITE_DONE;
}

}  // namespace

std::vector<std::int64_t> HistoryStore::load_anchor(const std::string& source) {
  std::vector<std::int64_t> anchor;
  Statement query = Statement::prepare(db_, "load_anchor");
  if (!query || !query.bind_text(1, source)) return anchor;
  while (query.step() == SQLITE_ROW) anchor.push_back(query.column_int64(0));
  return anchor;
}

std::size_t HistoryStore::ingest_records(const std::string& source,
                                         const std::vector<HistoryRecord>& records,
                                         const std::vector<std::int64_t>& old_anchor,
                                         bool keep_anchor) {
  if (db_ == nullptr || records.empty()) return 0;
  if (!exec_named("begin_immediate")) return 0;

  // The statements are finalised inside the helpers, before COMMIT or ROLLBACK runs.
  const std::optional<std::size_t> inserted = insert_records(db_, source, records);
  if (!inserted ||
      (!keep_anchor && !replace_anchor(db_, source, next_anchor(records, old_anchor)))) {
    exec_named("rollback");
    return 0;
  }
  if (!exec_named("commit")) {
    // A failed COMMIT can leave the transaction open (a deferred constraint, for one).
    exec_named("rollback");
    return 0;
  }
  return *inserted;
}

bool HistoryStore::ensure_token_index() {
  if (db_ == nullptr) return false;
  {
    Statement has_tokens = Statement::prepare(db_, "has_tokens");
    if (!has_tokens) return false;
    const int rc = has_tokens.step();
    if (rc == SQLITE_ROW) return true;  // in use: ingest_records keeps it up to date
    if (rc != SQLITE_DONE) return false;
  }
  if (!exec_named("begin_immediate")) return false;
  if (!backfill_tokens(db_)) {
    exec_named("rollback");
    return false;
  }
  if (!exec_named("commit")) {
    exec_named("rollback");
    return false;
  }
  return true;
}

}  // namespace quendrel
