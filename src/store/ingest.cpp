// The writes of the sync thread: new history rows with their tokens and the per-source anchor.
#include <cstddef>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "store/history_store.h"
#include "store/record_inserter.h"
#include "store/row_deleter.h"
#include "store/statement.h"
#include "store/token_feed.h"
#include "store/token_rows.h"
#include "store/token_writer.h"
#include "store/transaction.h"

namespace quendrel {

namespace {

// Batches at least this large run with the larger page cache.
constexpr std::size_t LARGE_INGEST_RECORDS = 10000;

// Batches at least this large have their commands tokenized on a second thread.
constexpr std::size_t PARALLEL_TOKENIZE_RECORDS = 20000;

// Inserts history rows, HISTORY_PER_STATEMENT to a statement where it can, and records the
// id of each row that went in.
class HistoryRowWriter {
 public:
  static constexpr int HISTORY_PER_STATEMENT = 32;

  static std::optional<HistoryRowWriter> prepare(const Connection& db) {
    HistoryRowWriter writer(db);
    writer.one_ = Statement::prepare(db, "insert_history");
    writer.many_ = Statement::prepare(db, "insert_history_many");
    writer.find_ = Statement::prepare(db, "find_history_id");
    if (!writer.one_ || !writer.many_ || !writer.find_) return std::nullopt;
    return writer;
  }

  // Inserts `records` for their sources; ids[i] becomes the id of record i when it went in (none
  // otherwise). The number of rows inserted, or nullopt when an insert fails.
  std::optional<std::size_t> insert(const RecordSources& source, const std::vector<HistoryRecord>& records,
                                    std::vector<std::optional<std::int64_t>>& ids) {
    Statement max_id = Statement::prepare(db_, "max_history_id");
    if (!max_id || max_id.step() != Step::Row) return std::nullopt;
    std::int64_t last_id = max_id.column_int64(0);  // 0 for an empty table: the first id is 1

    // A record whose timestamp and hash an earlier one of the batch has would be ignored
    // anyway; without them, a group is ignored in part only where the database already
    // holds the command, which a first import never meets.
    const std::vector<std::size_t> firsts = first_occurrences(records);
    // New rows take the greatest id plus one; only near the top of the range does SQLite
    // pick ids at random, and only the one-row insert can tell those.
    if (last_id > std::numeric_limits<std::int64_t>::max() - static_cast<std::int64_t>(records.size())) {
      return insert_one_by_one(source, records, firsts, 0, ids);
    }
    std::size_t inserted = 0;
    std::size_t next = 0;
    for (; next + HISTORY_PER_STATEMENT <= firsts.size(); next += HISTORY_PER_STATEMENT) {
      bool bound = true;
      for (int j = 0; j < HISTORY_PER_STATEMENT && bound; ++j) {
        const std::size_t i = firsts[next + static_cast<std::size_t>(j)];
        bound = bind(many_, 4 * j + 1, source[i], records[i]);
      }
      const Step step = bound ? many_.step() : Step::Error;
      many_.reset();
      if (step != Step::Done) return std::nullopt;
      const std::int64_t added = db_.changes();
      if (added == 0) continue;
      if (db_.last_insert_rowid() != last_id + added) return std::nullopt;
      if (added == HISTORY_PER_STATEMENT) {
        for (std::size_t j = 0; j < HISTORY_PER_STATEMENT; ++j) {
          ids[firsts[next + j]] = last_id + 1 + static_cast<std::int64_t>(j);
        }
      } else if (!find_ids(source, records, firsts, next, last_id, last_id + added, ids)) {
        return std::nullopt;
      }
      last_id += added;
      inserted += static_cast<std::size_t>(added);
    }
    const std::optional<std::size_t> rest = insert_one_by_one(source, records, firsts, next, ids);
    if (!rest) return std::nullopt;
    return inserted + *rest;
  }

 private:
  explicit HistoryRowWriter(const Connection& db) : db_(db) {}

  static bool bind(Statement& insert, int first, const std::string& source, const HistoryRecord& record) {
    return insert.bind_text_unowned(first, source) && insert.bind_int64(first + 1, record.ts) &&
           insert.bind_text_unowned(first + 2, record.cmd) && insert.bind_int64(first + 3, record.cmd_hash);
  }

  // The indexes of the records that are the first of the batch with their timestamp and hash.
  static std::vector<std::size_t> first_occurrences(const std::vector<HistoryRecord>& records) {
    std::size_t capacity = 16;
    while (capacity < 2 * records.size()) capacity *= 2;
    std::vector<std::size_t> table(capacity, 0);  // record index + 1; 0 when free
    std::vector<std::size_t> firsts;
    firsts.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
      const HistoryRecord& record = records[i];
      // cmd_hash already mixes the timestamp in; the multiplication spreads its low bits.
      const std::uint64_t spread = static_cast<std::uint64_t>(record.cmd_hash) * 0x9e3779b97f4a7c15ULL;
      std::size_t slot = static_cast<std::size_t>(spread >> 32) & (capacity - 1);
      for (;; slot = (slot + 1) & (capacity - 1)) {
        if (table[slot] == 0) {
          table[slot] = i + 1;
          firsts.push_back(i);
          break;
        }
        const HistoryRecord& other = records[table[slot] - 1];
        if (other.cmd_hash == record.cmd_hash && other.ts == record.ts) break;
      }
    }
    return firsts;
  }

  // After a group went in only in part: which of its records took the new ids (low, high].
  bool find_ids(const RecordSources& source, const std::vector<HistoryRecord>& records,
                const std::vector<std::size_t>& firsts, std::size_t begin, std::int64_t low, std::int64_t high,
                std::vector<std::optional<std::int64_t>>& ids) {
    std::int64_t found = 0;
    for (std::size_t j = begin; j < begin + HISTORY_PER_STATEMENT; ++j) {
      const HistoryRecord& record = records[firsts[j]];
      const bool bound = find_.bind_text_unowned(1, source[firsts[j]]) && find_.bind_int64(2, record.ts) &&
                         find_.bind_int64(3, record.cmd_hash);
      const Step step = bound ? find_.step() : Step::Error;
      const std::int64_t id = step == Step::Row ? find_.column_int64(0) : 0;
      find_.reset();
      if (step != Step::Row) return false;  // every key is stored by now, new or not
      if (id > low && id <= high) {
        ids[firsts[j]] = id;
        ++found;
      }
    }
    return found == high - low;
  }

  // The one-row insert for firsts[begin..]: how each record's fate is known for certain.
  std::optional<std::size_t> insert_one_by_one(const RecordSources& source, const std::vector<HistoryRecord>& records,
                                               const std::vector<std::size_t>& firsts, std::size_t begin,
                                               std::vector<std::optional<std::int64_t>>& ids) {
    std::size_t inserted = 0;
    for (std::size_t j = begin; j < firsts.size(); ++j) {
      const bool bound = bind(one_, 1, source[firsts[j]], records[firsts[j]]);
      const Step step = bound ? one_.step() : Step::Error;
      one_.reset();
      // A record that fails to go in must fail the pass: the anchor is about to move past
      // it, and the next read would never offer it again.
      if (step != Step::Done) return std::nullopt;
      if (db_.changes() > 0) {
        ids[firsts[j]] = db_.last_insert_rowid();
        ++inserted;
      }
    }
    return inserted;
  }

  const Connection& db_;
  Statement one_;
  Statement many_;
  Statement find_;
};

}  // namespace

std::optional<std::size_t> insert_history_records(const Connection& db, const RecordSources& source,
                                                  const std::vector<HistoryRecord>& records,
                                                  std::vector<std::optional<std::int64_t>>& ids) {
  std::optional<HistoryRowWriter> history = HistoryRowWriter::prepare(db);
  if (!history) return std::nullopt;
  std::optional<TokenWriter> tokens = TokenWriter::prepare(db);
  if (!tokens) return std::nullopt;

  // Token rows are written after all history rows, sorted: rows arriving in command order
  // land all over the token index, and a large import then spends its time evicting and
  // re-reading pages; sorted, a batch walks the index once from start to end.
  BatchTokenizer tokenizer(records);
  if (records.size() >= PARALLEL_TOKENIZE_RECORDS) tokenizer.start();

  ids.assign(records.size(), std::nullopt);
  const std::optional<std::size_t> inserted = history->insert(source, records, ids);
  if (!inserted) return std::nullopt;
  if (*inserted == 0) return inserted;
  while (std::unique_ptr<TokenRows> batch = tokenizer.next()) {
    if (!tokens->write_all(*batch, ids)) return std::nullopt;
  }
  return inserted;
}

namespace {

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

bool replace_anchor(const Connection& db, const std::string& source, const std::vector<std::int64_t>& anchor) {
  {
    Statement remove = Statement::prepare(db, "delete_anchor");
    if (!remove || !remove.bind_text(1, source) || remove.step() != Step::Done) return false;
  }
  Statement insert = Statement::prepare(db, "insert_anchor");
  if (!insert) return false;
  for (std::size_t j = 0; j < anchor.size(); ++j) {
    const bool bound = insert.bind_text(1, source) && insert.bind_int(2, static_cast<int>(j)) &&
                       insert.bind_int64(3, anchor[j]);
    const Step step = bound ? insert.step() : Step::Error;
    insert.reset();
    if (step != Step::Done) return false;
  }
  return true;
}

// Tokenizes every stored command. False when a statement is missing or a step fails.
}  // namespace

std::vector<std::int64_t> HistoryStore::load_anchor(const std::string& source) {
  std::vector<std::int64_t> anchor;
  Statement query = Statement::prepare(db_, "load_anchor");
  if (!query || !query.bind_text(1, source)) return anchor;
  while (query.step() == Step::Row) anchor.push_back(query.column_int64(0));
  return anchor;
}

std::size_t HistoryStore::ingest_records(const std::string& source,
                                         const std::vector<HistoryRecord>& records,
                                         const std::vector<std::int64_t>& old_anchor,
                                         bool keep_anchor) {
  if (!db_.is_open() || records.empty()) return 0;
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
  // A command that holds a credential, or that was deleted from the search screen, is never
  // written; the anchor below still covers it, so it is not read again. The secret filter
  // runs before the write lock is taken: its patterns may be the user's regular expressions,
  // and every other writer waits for that lock.
  std::vector<bool> secret;
  if (filter_.enabled()) {
    secret.reserve(records.size());
    for (const HistoryRecord& record : records) secret.push_back(filter_.matches(record.cmd));
  }

  WriteTransaction transaction(db_);
  if (!transaction.active()) return 0;

  // The deleted texts are read in this transaction: another run may have added one since.
  std::unordered_set<std::string> forgotten;
  if (!load_forgotten(forgotten)) return 0;
  const auto skipped = [&](std::size_t i) {
    return (!secret.empty() && secret[i]) || forgotten.count(records[i].cmd) > 0;
  };
  std::vector<HistoryRecord> kept;
  const std::vector<HistoryRecord>* to_store = &records;
  if (!secret.empty() || !forgotten.empty()) {
    std::size_t first = 0;
    while (first < records.size() && !skipped(first)) ++first;
    if (first < records.size()) {
      kept.reserve(records.size());
      kept.assign(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(first));
      for (std::size_t i = first + 1; i < records.size(); ++i) {
        if (!skipped(i)) kept.push_back(records[i]);
      }
      to_store = &kept;
    }
  }

  // The statements are finalised inside the helpers, before COMMIT or ROLLBACK runs.
  std::vector<std::optional<std::int64_t>> ids;  // by record; none when ignored
  const std::optional<std::size_t> inserted =
      to_store->empty() ? std::optional<std::size_t>(0) : insert_history_records(db_, source, *to_store, ids);
  if (!inserted ||
      (!keep_anchor && !replace_anchor(db_, source, next_anchor(records, old_anchor)))) {
    return 0;  // rolled back by the transaction
  }
  if (!transaction.commit()) return 0;
  return *inserted;
}

bool HistoryStore::apply_secret_filter(SecretFilter filter) {
  filter_ = std::move(filter);
  if (!db_.is_open()) return false;
  WriteTransaction transaction(db_);
  return transaction.active() && remove_stored_secrets() && transaction.commit();
}

bool HistoryStore::remove_stored_secrets() {
  {
    Statement load = Statement::prepare(db_, "load_secret_filter_hash");
    if (!load) return false;
    const Step step = load.step();
    if (step == Step::Row && load.column_int64(0) == filter_.settings_hash()) return true;
    if (step != Step::Row && step != Step::Done) return false;
  }
  if (filter_.enabled()) {
    // Collected first: the rows are not deleted under the statement that reads them.
    std::vector<std::pair<std::int64_t, std::string>> found;
    {
      Statement select_all = Statement::prepare(db_, "select_all_history");
      if (!select_all) return false;
      Step step = Step::Row;
      while ((step = select_all.step()) == Step::Row) {
        const std::optional<std::string_view> cmd = select_all.column_text(1);
        if (cmd && filter_.matches(*cmd)) found.emplace_back(select_all.column_int64(0), std::string(*cmd));
      }
      if (step != Step::Done) return false;
    }
    RowDeleter deleter(db_);
    for (const auto& [id, cmd] : found) {
      if (!deleter.delete_row(id, cmd, indexed_tokens(cmd))) return false;
    }
    if (!deleter.finish()) return false;
  }
  Statement save = Statement::prepare(db_, "save_secret_filter_hash");
  return save && save.bind_int64(1, filter_.settings_hash()) && save.step() == Step::Done;
}

}  // namespace quendrel
