// The writes of a journal pass: history rows with their context, and how far each journal
// file has been read.
#include <map>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "store/history_store.h"
#include "store/record_inserter.h"
#include "store/statement.h"
#include "store/transaction.h"

namespace quendrel {
namespace {

// The kinds of context_text.
enum ContextKind : int { HOST = 1, SESSION = 2, SHELL = 3, DIRECTORY = 4, PLACE = 5 };

// Numbers the texts of the context, each once per kind, remembering what it has looked up:
// a pass holds many commands of few sessions, hosts and directories.
class ContextTexts {
 public:
  // Both statements are prepared up front; a failed prepare only shows through ready(), which the
  // caller checks before the first bind.
  explicit ContextTexts(const Connection& db)
      : insert_(Statement::prepare(db, "insert_context_text")), find_(Statement::prepare(db, "find_context_text")) {}

  bool ready() const { return insert_ && find_; }

  // Binds the id of `text` as parameter `index` of `statement`, NULL for an empty (unknown)
  // text; false on a failed statement.
  bool bind(Statement& statement, int index, ContextKind kind, const std::string& text) {
    // An empty text binds NULL and never enters the cache, so it never gets a context_text row.
    if (text.empty()) return statement.bind_null(index);
    // The key pairs kind with text, so the same text as a HOST and as a SESSION is numbered
    // separately, while dir_key and repo_key both use PLACE and share ids.
    const auto key = std::make_pair(static_cast<int>(kind), text);
    auto known = ids_.find(key);
    if (known == ids_.end()) {
      // On a cache miss the id comes from add; a failed add is not cached, and the whole bind
      // fails.
      const std::optional<std::int64_t> id = add(kind, text);
      if (!id) return false;
      known = ids_.emplace(key, *id).first;
    }
    return statement.bind_int64(index, known->second);
  }

 private:
  std::optional<std::int64_t> add(ContextKind kind, const std::string& text) {
    // The id is not taken from the insert itself but read back with find_ by kind and text, so add
    // returns a row's id only when find_ yields a row.
    const bool inserted = insert_.bind_int(1, kind) && insert_.bind_text(2, text) && insert_.step() == Step::Done;
    // Reset runs whether binding or stepping failed, so the statement is usable for the next text.
    insert_.reset();
    if (!inserted) return std::nullopt;
    const bool found = find_.bind_int(1, kind) && find_.bind_text(2, text) && find_.step() == Step::Row;
    const std::optional<std::int64_t> id = found ? std::optional(find_.column_int64(0)) : std::nullopt;
    find_.reset();
    return id;
  }

  Statement insert_;
  Statement find_;
  // ids_ lasts as long as this object; ingest_journal builds one per call, so lookups are shared
  // only within one pass.
  std::map<std::pair<int, std::string>, std::int64_t> ids_;
};

// Binds the history row id, the three optional numbers and six text ids in parameter order; the &&
// chain stops at the first failed bind, and reset runs in every case.
bool write_context(Statement& insert, ContextTexts& texts, std::int64_t history_id, const CommandContext& context) {
  const bool bound = insert.bind_int64(1, history_id) && insert.bind_optional_int64(2, context.start_ms) &&
                     insert.bind_optional_int64(3, context.duration_ms) &&
                     insert.bind_optional_int64(4, context.exit_status) &&
                     texts.bind(insert, 5, HOST, context.host) && texts.bind(insert, 6, SESSION, context.session) &&
                     texts.bind(insert, 7, SHELL, context.shell) && texts.bind(insert, 8, DIRECTORY, context.cwd) &&
                     texts.bind(insert, 9, PLACE, context.dir_key) && texts.bind(insert, 10, PLACE, context.repo_key);
  const Step step = bound ? insert.step() : Step::Error;
  insert.reset();
  return step == Step::Done;
}

// An empty list succeeds without preparing anything; otherwise the first row that fails to bind or
// step stops the loop and returns false.
bool save_files(const Connection& db, const std::vector<JournalFileState>& files) {
  if (files.empty()) return true;
  Statement save = Statement::prepare(db, "save_journal_file");
  if (!save) return false;
  for (const JournalFileState& file : files) {
    const bool bound = save.bind_text(1, file.name) && save.bind_int64(2, file.size) &&
                       save.bind_int64(3, file.mtime) && save.bind_int64(4, file.read_to) &&
                       save.bind_int64(5, file.tail_hash);
    const Step step = bound ? save.step() : Step::Error;
    save.reset();
    if (step != Step::Done) return false;
  }
  return true;
}

}  // namespace

// Rows whose name column is NULL are skipped; a visitor returning false ends the walk early and
// still counts as success, while any other step result than Done is a failure.
bool HistoryStore::visit_journal_files(const std::function<bool(const JournalFileStateView&)>& visit) {
  Statement load = Statement::prepare(db_, "load_journal_files");
  if (!load) return false;
  Step step = Step::Row;
  while ((step = load.step()) == Step::Row) {
    const std::optional<std::string_view> name = load.column_text(0);
    if (!name) continue;
    if (!visit({*name, load.column_int64(1), load.column_int64(2), load.column_int64(3), load.column_int64(4)})) {
      return true;
    }
  }
  return step == Step::Done;
}

std::vector<JournalFileState> HistoryStore::load_journal_files() {
  std::vector<JournalFileState> files;
  const bool read = visit_journal_files([&](const JournalFileStateView& file) {
    files.push_back(file.copy());
    return true;
  });
  // A failed read yields an empty list, not a partial one.
  if (!read) files.clear();
  return files;
}

std::optional<std::size_t> HistoryStore::ingest_journal(const std::vector<JournalRecord>& records,
                                                        const std::vector<JournalFileState>& files) {
  if (!db_.is_open()) return std::nullopt;
  // Nothing to write returns 0 without taking the write lock.
  if (records.empty() && files.empty()) return 0;
  // Before the write lock, as for history files: the patterns may be the user's own.
  std::vector<bool> secret(records.size(), false);
  if (filter_.enabled()) {
    for (std::size_t i = 0; i < records.size(); ++i) secret[i] = filter_.matches(records[i].record.cmd);
  }

  WriteTransaction transaction(db_);
  if (!transaction.active()) return std::nullopt;
  std::unordered_set<std::string> forgotten;
  // The forgotten commands are read inside the transaction, so the filter and the inserts see the
  // same state.
  if (!load_forgotten(forgotten)) return std::nullopt;

  std::vector<const JournalRecord*> kept;
  std::vector<HistoryRecord> rows;
  std::vector<std::string> sources;
  kept.reserve(records.size());
  rows.reserve(records.size());
  sources.reserve(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    // A record is dropped if the secret filter matched it or its text was forgotten; kept, rows
    // and sources are filled together so index j names the same record in each.
    if (secret[i] || forgotten.count(records[i].record.cmd) > 0) continue;
    kept.push_back(&records[i]);
    rows.push_back(records[i].record);
    sources.push_back(records[i].source);
  }

  std::vector<std::optional<std::int64_t>> ids;
  const std::optional<std::size_t> inserted =
      rows.empty() ? std::optional<std::size_t>(0) : insert_history_records(db_, sources, rows, ids);
  if (!inserted) return std::nullopt;
  if (*inserted > 0) {
    // Only rows that went in get a context: a line stored before already has its own.
    Statement insert = Statement::prepare(db_, "insert_command_context");
    ContextTexts texts(db_);
    if (!insert || !texts.ready()) return std::nullopt;
    for (std::size_t j = 0; j < kept.size(); ++j) {
      // An empty ids[j] is skipped: that record's row was not inserted in this pass.
      if (ids[j] && !write_context(insert, texts, *ids[j], kept[j]->context)) return std::nullopt;
    }
  }
  // Read positions are saved in the same transaction as the rows, and any failure returns before
  // commit.
  if (!save_files(db_, files) || !transaction.commit()) return std::nullopt;
  return inserted;
}

}  // namespace quendrel
