// The indexes that the sync thread fills in short steps over the history rows, in id order:
// the latest timestamp of each command text (a first import or an older database leaves
// none), and the word index of a history stored without one. Each step is a transaction of
// its own, so a run cut short keeps every step before the one it interrupted.
#include <algorithm>
#include <chrono>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "store/history_store.h"
#include "store/statement.h"
#include "store/token_rows.h"
#include "store/token_writer.h"
#include "store/transaction.h"

namespace quendrel {

namespace {

constexpr const char* TEXT_LATEST = "text_latest";

// The sizes a step of build_indexes may grow or shrink to, and the times that make it.
constexpr std::int64_t MIN_STEP_ROWS = 2000;
constexpr std::int64_t MAX_STEP_ROWS = 400000;
constexpr std::chrono::milliseconds QUICK_STEP{150};
constexpr std::chrono::milliseconds SLOW_STEP{500};
constexpr const char* TOKENS = "tokens";

enum class Progress { Done, Partial, Failed };

// An index's progress row: ok false when it cannot be read; value empty when there is none.
struct Loaded {
  bool ok = false;
  std::optional<std::int64_t> done_to;
};

Loaded load_progress(const Connection& db, const char* name) {
  Statement load = Statement::prepare(db, "load_index_progress");
  if (!load || !load.bind_text(1, name)) return {};
  const Step step = load.step();
  if (step == Step::Row) return {true, load.column_int64(0)};
  return {step == Step::Done, std::nullopt};
}

bool save_progress(const Connection& db, const char* name, std::int64_t done_to) {
  Statement save = Statement::prepare(db, "save_index_progress");
  return save && save.bind_text(1, name) && save.bind_int64(2, done_to) && save.step() == Step::Done;
}

bool delete_progress(const Connection& db, const char* name) {
  Statement remove = Statement::prepare(db, "delete_index_progress");
  return remove && remove.bind_text(1, name) && remove.step() == Step::Done;
}

// Calls `row(id, ts, cmd)` for the rows after `after`, at most `limit` of them, in id order.
// The number of rows read, or nullopt on a failure.
template <typename Row>
std::optional<std::int64_t> read_rows_after(const Connection& db, std::int64_t after, std::int64_t limit, Row row) {
  Statement rows = Statement::prepare(db, "history_rows_after");
  if (!rows || !rows.bind_int64(1, after) || !rows.bind_int64(2, limit)) return std::nullopt;
  std::int64_t count = 0;
  Step step = Step::Row;
  while ((step = rows.step()) == Step::Row) {
    row(rows.column_int64(0), rows.column_int64(1), rows.column_text(2).value_or(std::string_view{}));
    ++count;
  }
  if (step != Step::Done) return std::nullopt;
  return count;
}

// An older database's index of command texts is dropped first: the latest timestamps replace
// it, and SQLite would otherwise keep it up to date on every insert.
Progress drop_old_index(Connection& db) {
  {
    Statement has_index = Statement::prepare(db, "has_cmd_index");
    if (!has_index) return Progress::Failed;
    const Step step = has_index.step();
    if (step == Step::Done) return Progress::Done;
    if (step != Step::Row) return Progress::Failed;
  }
  WriteTransaction transaction(db, WhenLocked::Quiet);
  if (!transaction.active()) return Progress::Failed;
  {
    Statement drop = Statement::prepare(db, "drop_cmd_index");
    if (!drop || drop.step() != Step::Done) return Progress::Failed;
  }
  return transaction.commit() ? Progress::Partial : Progress::Failed;
}

Progress text_latest_step(Connection& db, std::int64_t step_rows) {
  WriteTransaction transaction(db, WhenLocked::Quiet);
  if (!transaction.active()) return Progress::Failed;
  const Loaded loaded = load_progress(db, TEXT_LATEST);
  if (!loaded.ok) return Progress::Failed;
  std::int64_t done_to = loaded.done_to.value_or(0);
  // A text's rows in one step count once; the table is then written in key order.
  std::unordered_map<std::int64_t, std::int64_t> latest;
  const std::optional<std::int64_t> read =
      read_rows_after(db, done_to, step_rows, [&](std::int64_t id, std::int64_t ts, std::string_view cmd) {
        const auto [it, added] = latest.emplace(command_text_hash(cmd), ts);
        if (!added) it->second = std::max(it->second, ts);
        done_to = id;
      });
  if (!read) return Progress::Failed;
  if (*read == 0) return Progress::Done;  // nothing was written: the transaction just ends
  std::vector<std::pair<std::int64_t, std::int64_t>> sorted(latest.begin(), latest.end());
  std::sort(sorted.begin(), sorted.end());
  {
    Statement upsert = Statement::prepare(db, "upsert_text_latest");
    if (!upsert) return Progress::Failed;
    for (const auto& [hash, ts] : sorted) {
      const bool bound = upsert.bind_int64(1, hash) && upsert.bind_int64(2, ts);
      const Step step = bound ? upsert.step() : Step::Error;
      upsert.reset();
      if (step != Step::Done) return Progress::Failed;
    }
  }
  if (!save_progress(db, TEXT_LATEST, done_to) || !transaction.commit()) return Progress::Failed;
  return *read < step_rows ? Progress::Done : Progress::Partial;
}

Progress token_step(Connection& db, std::int64_t step_rows) {
  WriteTransaction transaction(db, WhenLocked::Quiet);
  if (!transaction.active()) return Progress::Failed;
  const Loaded loaded = load_progress(db, TOKENS);
  if (!loaded.ok) return Progress::Failed;
  if (!loaded.done_to) return Progress::Done;  // no backfill begun, or finished
  std::optional<TokenWriter> writer = TokenWriter::prepare(db);
  if (!writer) return Progress::Failed;
  TokenRows rows;
  std::vector<std::optional<std::int64_t>> ids;  // by command number
  std::int64_t done_to = *loaded.done_to;
  const std::optional<std::int64_t> read =
      read_rows_after(db, done_to, step_rows, [&](std::int64_t id, std::int64_t, std::string_view cmd) {
        rows.add(static_cast<std::uint32_t>(ids.size()), cmd);
        ids.push_back(id);
        done_to = id;
      });
  if (!read || !writer->write_all(rows, ids)) return Progress::Failed;
  // Rows stored meanwhile came with their tokens: the end of the rows is the end of the fill.
  const bool finished = *read < step_rows;
  const bool saved = finished ? delete_progress(db, TOKENS) : save_progress(db, TOKENS, done_to);
  if (!saved || !transaction.commit()) return Progress::Failed;
  return finished ? Progress::Done : Progress::Partial;
}

}  // namespace

bool HistoryStore::begin_token_backfill() {
  if (!db_.is_open()) return false;
  {
    Statement has_tokens = Statement::prepare(db_, "has_tokens");
    if (!has_tokens) return false;
    const Step step = has_tokens.step();
    if (step == Step::Row) return true;  // in use (or begun): ingest keeps it up to date
    if (step != Step::Done) return false;
  }
  {
    // An empty history has nothing to fill: its first import comes with its tokens.
    Statement newest = Statement::prepare(db_, "max_history_id");
    if (!newest || newest.step() != Step::Row) return false;
    if (newest.column_int64(0) == 0) return true;
  }
  WriteTransaction transaction(db_);
  return transaction.active() && save_progress(db_, TOKENS, 0) && transaction.commit();
}

bool HistoryStore::ensure_token_index() {
  if (!begin_token_backfill()) return false;
  for (;;) {
    switch (token_step(db_, index_step_rows_)) {
      case Progress::Done:
        return true;
      case Progress::Partial:
        continue;
      case Progress::Failed:
        return false;
    }
  }
}

HistoryStore::IndexStep HistoryStore::index_step() {
  if (!db_.is_open()) return IndexStep::Failed;
  const auto begun = std::chrono::steady_clock::now();
  // The old index first, then the latest timestamps, which every first import leaves to do,
  // then a word index being filled.
  Progress progress = drop_old_index(db_);
  if (progress == Progress::Done) progress = text_latest_step(db_, index_step_rows_);
  if (progress == Progress::Done) progress = token_step(db_, index_step_rows_);
  switch (progress) {
    case Progress::Done:
      return IndexStep::Done;
    case Progress::Partial:
      break;
    case Progress::Failed:
      return IndexStep::Failed;
  }
  // Steps start small, so that a run that ends soon still keeps one, and grow while they
  // are quick, so that a long run does not pay a commit (and its rewritten pages) every few
  // milliseconds; a loaded machine makes them shrink again.
  const auto took = std::chrono::steady_clock::now() - begun;
  if (adapt_step_rows_ && took < QUICK_STEP && index_step_rows_ <= MAX_STEP_ROWS / 2) index_step_rows_ *= 2;
  if (adapt_step_rows_ && took > SLOW_STEP && index_step_rows_ >= 2 * MIN_STEP_ROWS) index_step_rows_ /= 2;
  return IndexStep::Partial;
}

bool HistoryStore::build_indexes(const std::atomic<bool>* cancel) {
  for (;;) {
    if (cancel != nullptr && cancel->load()) return false;
    switch (index_step()) {
      case IndexStep::Done:
        return true;
      case IndexStep::Partial:
        continue;
      case IndexStep::Failed:
        return false;
    }
  }
}

}  // namespace quendrel
