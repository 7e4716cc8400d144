#include "search/search_session.h"

#include <algorithm>
#include <optional>
#include <functional>
#include <iterator>
#include <queue>
#include <string>
#include <utility>

#include "search/byte_scan.h"
#include "search/entry_filter.h"
#include "search/patterns.h"
#include "search/result_row.h"
#include "search/scoring.h"
#include "store/history_record.h"
#include "store/token_rows.h"
#include "store/statement.h"
#include "store/transaction.h"

namespace quendrel {

namespace {

// Longer queries go to SQLite, whose LIKE refuses patterns past its own length limit.
constexpr std::size_t MAX_FAST_QUERY = 1000;

// Whether the copy's lower-cased byte search answers exactly as `cmd LIKE pattern` would.
// For ASCII bytes SQLite's LIKE compares byte by byte, folding only A to Z, and stops at a
// NUL; bytes of 0x80 and above it compares as decoded (and leniently repaired) UTF-8, which a
// byte search would not reproduce, so such queries stay with SQLite. LF separates the texts
// in the copy.
bool like_is_byte_search(std::string_view query) {
  if (query.empty() || query.size() > MAX_FAST_QUERY) return false;
  return std::all_of(query.begin(), query.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b != 0 && b < 0x80 && b != '\n';
  });
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = quendrel::lower_ascii(c);
  return out;
}

// Whether every query token starts some command token: what the token index's prefix
// ranges find for a row.
bool every_token_prefixes(const std::vector<std::string>& query_tokens,
                          const std::vector<std::string>& command_tokens) {
  return std::all_of(query_tokens.begin(), query_tokens.end(), [&](const std::string& q) {
    return std::any_of(command_tokens.begin(), command_tokens.end(),
                       [&](const std::string& t) { return starts_with_bytes(t, q); });
  });
}

bool token_index_in_use(Connection& db) {
  Statement ready = Statement::prepare(db, "word_index_ready");
  return ready && ready.step() == Step::Row && ready.column_int64(0) != 0;
}

// Reads the rows of the chosen entries back by their newest id, in the given order. The
// simple path reports a text's latest timestamp, the token path that of its newest row.
std::optional<std::vector<SearchResult>> fetch_entries(Connection& db, const CommandSnapshot& snapshot,
                                                       const std::vector<std::uint32_t>& entries,
                                                       bool latest_ts) {
  Statement fetch = Statement::prepare(db, "fetch_history_by_id");
  if (!fetch) return std::nullopt;
  std::vector<SearchResult> results;
  results.reserve(entries.size());
  for (std::uint32_t index : entries) {
    const CommandSnapshot::Entry& e = snapshot.entry(index);
    if (!fetch.bind_int64(1, snapshot.max_id(e)) || fetch.step() != Step::Row) return std::nullopt;
    SearchResult r = read_result_row(fetch);
    if (latest_ts) r.ts = e.max_ts;
    fetch.reset();
    results.push_back(std::move(r));
  }
  return results;
}

std::optional<std::vector<SearchResult>> snapshot_recent(Connection& db, const CommandSnapshot& snapshot,
                                                         std::uint64_t limit, const EntryFilter& filter) {
  std::vector<std::uint32_t> entries;
  snapshot.for_each_newest([&](std::uint32_t index) {
    if (!filter.admits(index)) return true;
    entries.push_back(index);
    return entries.size() < limit;
  });
  return fetch_entries(db, snapshot, entries, /*latest_ts=*/true);
}

std::optional<std::vector<SearchResult>> snapshot_like(Connection& db, const CommandSnapshot& snapshot,
                                                       std::string_view query, std::uint64_t limit,
                                                       const EntryFilter& filter) {
  if (!like_is_byte_search(query)) return std::nullopt;
  std::vector<std::uint32_t> entries;
  snapshot.for_each_containing(lower_ascii(query), /*like=*/true, [&](std::uint32_t index) {
    if (!filter.admits(index)) return true;
    entries.push_back(index);
    return entries.size() < limit;
  });
  return fetch_entries(db, snapshot, entries, /*latest_ts=*/true);
}

// The token path: the rows that hold every query token as a token prefix, only the
// CANDIDATE_CAP newest of them, ranked. Every row of a text has the same tokens, so the copy
// tests texts, newest first, and counts their rows' ids until the cap is reached. Nothing
// when the answer is the substring search's.
std::optional<std::vector<SearchResult>> snapshot_tokens(Connection& db, const CommandSnapshot& snapshot,
                                                         std::string_view query,
                                                         const std::vector<std::string>& query_tokens,
                                                         std::uint64_t limit, const EntryFilter& filter) {
  // The longest token narrows the texts to tokenize the most.
  const std::string& probe = *std::max_element(
      query_tokens.begin(), query_tokens.end(),
      [](const std::string& a, const std::string& b) { return a.size() < b.size(); });

  struct Ranked {
    std::uint32_t index;
    std::int64_t id;
    std::int32_t score;
  };
  std::priority_queue<std::int64_t, std::vector<std::int64_t>, std::greater<>> newest_ids;
  std::vector<Ranked> matched;  // scored while the text's tokens are at hand
  std::vector<std::string> tokens;
  bool any_holds_probe = false;
  snapshot.for_each_containing(probe, /*like=*/false, [&](std::uint32_t index) {
    if (!filter.admits(index)) return true;
    any_holds_probe = true;
    const CommandSnapshot::Entry& e = snapshot.entry(index);
    const bool full = newest_ids.size() == CANDIDATE_CAP;
    const std::int64_t max_id = snapshot.max_id(e);
    if (full && max_id < newest_ids.top()) return false;  // older texts cannot get in
    tokenize_command(snapshot.text(e), tokens);
    if (!every_token_prefixes(query_tokens, tokens)) return true;
    matched.push_back({index, max_id, score_command(query_tokens, tokens)});
    snapshot.for_each_row_id(e, [&](std::int64_t id) {
      if (newest_ids.size() < CANDIDATE_CAP) {
        newest_ids.push(id);
        return true;
      }
      if (id < newest_ids.top()) return false;
      newest_ids.pop();
      newest_ids.push(id);
      return true;
    });
    return true;
  });
  // No text holds the probe: none holds the query either (a byte search's query: SQLite's
  // LIKE repairs UTF-8 its own way), and the substring search that would answer next need
  // not scan the copy again to find nothing.
  if (!any_holds_probe && like_is_byte_search(query)) return std::vector<SearchResult>{};
  if (matched.empty()) return std::nullopt;

  // A text is a candidate when its newest row is among the newest ids kept.
  const std::int64_t oldest_kept = newest_ids.size() == CANDIDATE_CAP ? newest_ids.top() : INT64_MIN;
  std::vector<Ranked> ranked;
  std::copy_if(matched.begin(), matched.end(), std::back_inserter(ranked),
               [&](const Ranked& r) { return r.id >= oldest_kept; });
  std::sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
    return a.score != b.score ? a.score > b.score : a.id > b.id;
  });
  std::vector<std::uint32_t> entries;
  for (const Ranked& r : ranked) {
    if (entries.size() >= limit) break;
    entries.push_back(r.index);
  }
  return fetch_entries(db, snapshot, entries, /*latest_ts=*/false);
}

}  // namespace

// Nothing when the copy cannot answer this query exactly; the caller asks SQLite then.
std::optional<std::vector<SearchResult>> SearchSession::snapshot_search(std::string_view query, std::uint64_t limit,
                                                                        SearchMode mode) {
  Connection& db = db_;
  const CommandSnapshot& snapshot = *snapshot_;
  const EntryFilter filter(snapshot, hidden_);
  if (query.empty()) return snapshot_recent(db, snapshot, limit, filter);
  if (mode == SearchMode::Simple) return snapshot_like(db, snapshot, query, limit, filter);
  if (mode == SearchMode::Fuzzy) {
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(limit, snapshot.size()));
    return fetch_entries(db, snapshot, fuzzy_.rank(snapshot, query, wanted, filter), /*latest_ts=*/true);
  }

  std::vector<std::string> query_tokens;
  tokenize_command(query, query_tokens);
  // The same fallbacks as the token index: no tokens, a token without an upper bound or
  // longer than the index keeps (no stored prefix can start with it), an index still empty
  // (not filled yet), or no row with every token.
  const bool indexable = std::none_of(query_tokens.begin(), query_tokens.end(), [](const std::string& token) {
    return !prefix_upper_bound(token) || token.size() > MAX_INDEXED_TOKEN;
  });
  if (query_tokens.empty() || !indexable || !token_index_in_use(db)) {
    return snapshot_like(db, snapshot, query, limit, filter);
  }
  if (auto ranked = snapshot_tokens(db, snapshot, query, query_tokens, limit, filter)) return ranked;
  return snapshot_like(db, snapshot, query, limit, filter);
}

SearchSession::SearchSession(Connection& db, std::size_t min_compact_fresh,
                             std::int64_t max_catch_up_rows)
    : db_(db), min_compact_fresh_(min_compact_fresh), max_catch_up_rows_(max_catch_up_rows) {
  path_ = db.filename();
  // An in-memory or temporary database (or none): nothing to copy from.
  if (path_.empty()) build_finished_ = true;
}

void SearchSession::start_builder() {
  if (builder_.joinable() || path_.empty()) return;
  builder_ = std::thread(&SearchSession::build, this, path_, min_compact_fresh_);
}

bool SearchSession::too_far_behind() {
  Statement newest = Statement::prepare(db_, "max_history_id");
  if (!newest || newest.step() != Step::Row) return false;  // catch_up will tell
  return newest.column_int64(0) - snapshot_->newest_id() > max_catch_up_rows_;
}

SearchSession::~SearchSession() {
  cancel_.store(true);
  if (builder_.joinable()) builder_.join();
}

void SearchSession::build(std::string path, std::size_t min_compact_fresh) {
  auto snapshot = std::make_unique<CommandSnapshot>(min_compact_fresh);
  bool ok = false;
  {
    Connection db;
    if (db.open(path, Access::ReadOnly)) {
      const ReadTransaction transaction(db);
      ok = snapshot->build(db, &cancel_);
    }
  }  // closed before the copy is handed over: nothing of the builder outlives its run
  std::lock_guard lock(mutex_);
  if (ok) built_ = std::move(snapshot);
  build_finished_ = true;
  built_cv_.notify_all();
}

void SearchSession::take_built() {
  if (snapshot_) return;
  std::lock_guard lock(mutex_);
  snapshot_ = std::move(built_);
}

bool SearchSession::wait_until_ready() {
  start_builder();
  {
    std::unique_lock lock(mutex_);
    built_cv_.wait(lock, [this] { return build_finished_; });
  }
  take_built();
  return snapshot_ != nullptr;
}

void SearchSession::hide(std::string cmd) {
  if (std::find(hidden_.begin(), hidden_.end(), cmd) == hidden_.end()) hidden_.push_back(std::move(cmd));
}

std::size_t SearchSession::snapshot_bytes() const { return snapshot_ ? snapshot_->memory_bytes() : 0; }

std::vector<SearchResult> SearchSession::search(std::string_view query, std::uint64_t limit,
                                                SearchMode mode) {
  if (!db_.is_open() || limit == 0) return {};
  const ReadTransaction transaction(db_);
  take_built();
  if (snapshot_ && too_far_behind()) {
    // The builder handed its copy over and has ended; a new one starts from scratch.
    snapshot_.reset();
    fuzzy_.forget();  // it knew positions of the old copy
    if (builder_.joinable()) builder_.join();
    {
      std::lock_guard lock(mutex_);
      build_finished_ = false;
    }
  }
  // A copy that could not read every new row would miss them; SQLite answers until the
  // next catch-up succeeds.
  if (snapshot_ && snapshot_->catch_up(db_)) {
    if (auto results = snapshot_search(query, limit, mode)) return std::move(*results);
  }
  // Texts are distinct, so asking for one more per hidden text still fills the list.
  const std::uint64_t asked = limit > UINT64_MAX - hidden_.size() ? limit : limit + hidden_.size();
  std::vector<SearchResult> results = search_history(db_, query, asked, mode);
  std::erase_if(results, [this](const SearchResult& r) {
    return std::find(hidden_.begin(), hidden_.end(), r.cmd) != hidden_.end();
  });
  if (results.size() > limit) results.resize(static_cast<std::size_t>(limit));
  // Only now: on two cores the builder would slow down the first frame's search.
  start_builder();
  return results;
}

}  // namespace quendrel
