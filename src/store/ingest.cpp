// The writes of the sync thread: new history rows with their tokens, the per-source anchor,
// and the one-time fill of the token index.
#include <sqlite3.h>

#include <algorithm>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "store/history_store.h"
#include "store/statement.h"

namespace quendrel {

namespace {

// Batches at least this large run with the larger page cache.
constexpr std::size_t LARGE_INGEST_RECORDS = 10000;

// Longest token prefix kept in the index. The token is the index key: one 10 MB token (a
// pasted blob, a binary file read as history) would otherwise be copied out of its overflow
// pages by every later insert and lookup that passes it, and each pass would crawl. A longer
// query token still finds the command through the substring fallback.
constexpr std::size_t MAX_INDEXED_TOKEN = 256;

// Token rows waiting to be inserted in key order. Rows arriving in command order land all
// over the token index, and a large import then spends its time evicting and re-reading
// pages; sorted, each batch walks the index once from start to end. Tokens are interned, so
// the sort is one comparison sort of the distinct tokens and a counting sort of the rows.
class TokenBatch {
 public:
  // Rows gathered before a batch is written (16 bytes each, twice while sorting): bounds
  // the memory of a large import.
  static constexpr std::size_t MAX_ROWS = std::size_t{1} << 22;

  explicit TokenBatch(Statement& insert_token) : insert_token_(insert_token) {}

  // Queues the tokens of `cmd` under `history_id`; writes the batch when it is full.
  bool add(std::int64_t history_id, std::string_view cmd) {
    tokenize_command(cmd, tokens_);
    for (std::string& token : tokens_) {
      if (token.size() > MAX_INDEXED_TOKEN) token.resize(MAX_INDEXED_TOKEN);
    }
    for (std::size_t i = 0; i < tokens_.size(); ++i) {
      const auto [it, added] = token_numbers_.try_emplace(tokens_[i], static_cast<std::uint32_t>(distinct_.size()));
      if (added) distinct_.push_back(&it->first);
      rows_.push_back({history_id, it->second, static_cast<int>(i)});
    }
    return rows_.size() < MAX_ROWS || flush();
  }

  // Inserts the queued rows in key order. False as soon as one insert fails.
  bool flush() {
    std::vector<std::uint32_t> by_text(distinct_.size());
    for (std::uint32_t t = 0; t < by_text.size(); ++t) by_text[t] = t;
    std::sort(by_text.begin(), by_text.end(),
              [this](std::uint32_t a, std::uint32_t b) { return *distinct_[a] < *distinct_[b]; });
    // First slot of each token's rows in the sorted order; rows keep their arrival order
    // (history id, then position) within a token.
    std::vector<std::size_t> first(distinct_.size() + 1, 0);
    for (const Row& row : rows_) ++first[row.token + 1];
    std::vector<std::size_t> slot_of_rank(distinct_.size() + 1, 0);
    for (std::size_t rank = 0; rank < by_text.size(); ++rank) {
      slot_of_rank[rank + 1] = slot_of_rank[rank] + first[by_text[rank] + 1];
    }
    for (std::size_t rank = 0; rank < by_text.size(); ++rank) first[by_text[rank]] = slot_of_rank[rank];
    // Moved, not indexed: reading the rows through an index in token order would miss the
    // processor's cache on nearly every one of them.
    std::vector<Row> sorted(rows_.size());
    for (const Row& row : rows_) sorted[first[row.token]++] = row;
    rows_.clear();
    rows_.shrink_to_fit();

    for (const Row& row : sorted) {
      const bool bound = insert_token_.bind_text(1, *distinct_[row.token]) &&
                         insert_token_.bind_int64(2, row.history_id) && insert_token_.bind_int(3, row.pos);
      const int rc = bound ? insert_token_.step() : SQLITE_ERROR;
      insert_token_.reset();
      if (rc != SQLITE_DONE) return false;
    }
    distinct_.clear();
    token_numbers_.clear();
    return true;
  }

 private:
  struct Row {
    std::int64_t history_id;
    std::uint32_t token;  // index into distinct_
    int pos;
  };

  Statement& insert_token_;
  std::vector<std::string> tokens_;  // scratch, reused for every command
  std::vector<Row> rows_;
  std::unordered_map<std::string, std::uint32_t> token_numbers_;
  std::vector<const std::string*> distinct_;  // keys of token_numbers_, by number
};

// Inserts the records and their tokens; the number of new rows, or nullopt when a statement
// is missing or any insert fails. Duplicates are ignored by the statement, not failures.
std::optional<std::size_t> insert_records(sqlite3* db, const std::string& source,
                                          const std::vector<HistoryRecord>& records) {
  Statement insert_history = Statement::prepare(db, "insert_history");
  if (!insert_history) return std::nullopt;
  Statement insert_token = Statement::prepare(db, "insert_token");
  if (!insert_token) return std::nullopt;

  std::size_t inserted = 0;
  TokenBatch tokens(insert_token);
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
      if (!tokens.add(id, record.cmd)) return std::nullopt;
      ++inserted;
    }
    insert_history.reset();
  }
  if (!tokens.flush()) return std::nullopt;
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

  TokenBatch tokens(insert_token);
  int rc = SQLITE_ROW;
  while ((rc = select_all.step()) == SQLITE_ROW) {
    const std::optional<std::string_view> cmd = select_all.column_text(1);
    if (!cmd) continue;
    if (!tokens.add(select_all.column_int64(0), *cmd)) return false;
  }
  // Anything but the end of the rows means part of the history went unindexed.
  return rc == SQLITE_DONE && tokens.flush();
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
  // A first import of years of history needs more than SQLite's default 2 MB page cache to
  // keep its indexes' working pages in memory; it is given back afterwards.
  const bool large = records.size() >= LARGE_INGEST_RECORDS;
  if (large) exec_named("ingest_cache_size");
  const std::size_t inserted = ingest_in_transaction(source, records, old_anchor, keep_anchor);
  if (large) exec_named("ingest_cache_reset");
  return inserted;
}

std::size_t HistoryStore::ingest_in_transaction(const std::string& source,
                                                const std::vector<HistoryRecord>& records,
                                                const std::vector<std::int64_t>& old_anchor,
                                                bool keep_anchor) {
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
