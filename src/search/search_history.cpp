#include "search/search_history.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "search/fuzzy_match.h"
#include "search/fuzzy_pattern.h"
#include "search/patterns.h"
#include "search/result_row.h"
#include "search/scoring.h"
#include "store/history_record.h"
#include "store/statement.h"
#include "store/transaction.h"

namespace quendrel {

namespace {

bool step_row(Statement& stmt) { return stmt.step() == Step::Row; }

// Characters of a LIKE pattern built from a fuzzy term: far below SQLite's limit on a
// pattern's length; the first ones of a term narrow as well as all of them.
constexpr std::size_t MAX_LIKE_CHARACTERS = 200;

// SQLite takes a signed LIMIT; anything beyond the greatest one means "no limit" anyway.
std::int64_t sql_limit(std::uint64_t limit) {
  constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return static_cast<std::int64_t>(std::min(limit, max));
}

// Assumes both inputs ascending and free of repeats.
std::vector<std::int64_t> intersect_sorted(const std::vector<std::int64_t>& a,
                                           const std::vector<std::int64_t>& b) {
  std::vector<std::int64_t> out;
  out.reserve(std::min(a.size(), b.size()));
  std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
  return out;
}

// The ids of the rows holding, for every query token, a token that starts with it; empty
// when some token matches nothing. Nothing at all when the lookup cannot run, which sends
// the caller to the substring search.
std::optional<std::vector<std::int64_t>> candidate_ids(
    Connection& db, const std::vector<std::string>& query_tokens) {
  Statement prefix = Statement::prepare(db, "search_token_prefix");
  if (!prefix) return std::nullopt;

  std::vector<std::int64_t> running;
  std::vector<std::int64_t> ids;
  for (std::size_t t = 0; t < query_tokens.size(); ++t) {
    const std::string& token = query_tokens[t];
    std::optional<std::string> upper = prefix_upper_bound(token);
    if (!upper) return std::nullopt;

    prefix.bind_text(1, token);
    prefix.bind_text(2, *upper);
    ids.clear();
    while (step_row(prefix)) ids.push_back(prefix.column_int64(0));
    prefix.reset();
    std::sort(ids.begin(), ids.end());

    running = t == 0 ? std::move(ids) : intersect_sorted(running, ids);
    if (running.empty()) break;
  }
  return running;
}

struct ScoredCandidate {
  SearchResult row;
  std::int32_t score = 0;
};

// Fetches and scores the given ids (greatest first); ids whose row is gone are skipped.
// Nothing when the fetch statement cannot run.
std::optional<std::vector<ScoredCandidate>> score_candidates(
    Connection& db, const std::vector<std::string>& query_tokens,
    const std::vector<std::int64_t>& ids) {
  Statement fetch = Statement::prepare(db, "fetch_history_by_id");
  if (!fetch) return std::nullopt;

  std::vector<ScoredCandidate> scored;
  scored.reserve(ids.size());
  std::vector<std::string> command_tokens;
  for (std::int64_t id : ids) {
    fetch.bind_int64(1, id);
    if (step_row(fetch)) {
      ScoredCandidate c;
      c.row = read_result_row(fetch);
      tokenize_command(c.row.cmd, command_tokens);
      c.score = score_command(query_tokens, command_tokens);
      scored.push_back(std::move(c));
    }
    fetch.reset();
  }
  return scored;
}

// Rows after the latest timestamps' progress that the newest-commands list reads itself;
// beyond that many it leaves them to the sync thread.
constexpr std::int64_t MAX_UNINDEXED_ROWS = 2000;

// The newest distinct commands, walked from the newest row down until `limit` texts have
// been met: some hundreds of rows whatever the history's length, where search_recent's
// GROUP BY reads and sorts every row. A text's latest timestamp is the greatest of its
// text_latest entry, which covers the rows up to that table's progress, and of the rows after
// it, read here when they are few. When they are many (an import the sync thread has not
// indexed yet) an entry may keep the timestamp of its newest rows: the list, its order, ids
// and sources are the same, only that figure, which the screen does not show, may be low.
// Nothing when a statement cannot run.
std::optional<std::vector<SearchResult>> recent_from_newest_rows(Connection& db, std::uint64_t limit) {
  std::vector<SearchResult> results;
  std::unordered_map<std::string, std::size_t> by_text;
  {
    Statement rows = Statement::prepare(db, "recent_rows");
    if (!rows) return std::nullopt;
    Step step = Step::Row;
    while (results.size() < limit && (step = rows.step()) == Step::Row) {
      SearchResult r = read_result_row(rows);
      const auto [it, added] = by_text.emplace(r.cmd, results.size());
      if (added) {
        results.push_back(std::move(r));  // the newest row of its text: rows come newest first
      } else {
        results[it->second].ts = std::max(results[it->second].ts, r.ts);
      }
    }
    if (step == Step::Error) return std::nullopt;
  }
  std::int64_t indexed_to = 0;
  {
    Statement progress = Statement::prepare(db, "load_index_progress");
    if (!progress || !progress.bind_text(1, "text_latest")) return std::nullopt;
    const Step step = progress.step();
    if (step == Step::Error) return std::nullopt;
    if (step == Step::Row) indexed_to = progress.column_int64(0);
  }
  {
    Statement after = Statement::prepare(db, "history_rows_after");
    if (!after || !after.bind_int64(1, indexed_to) || !after.bind_int64(2, MAX_UNINDEXED_ROWS + 1)) return std::nullopt;
    std::vector<std::pair<std::size_t, std::int64_t>> seen;  // result, timestamp
    Step step = Step::Row;
    while ((step = after.step()) == Step::Row) {
      const auto it = by_text.find(std::string(after.column_text(2).value_or(std::string_view{})));
      seen.emplace_back(it != by_text.end() ? it->second : results.size(), after.column_int64(1));
    }
    if (step == Step::Error) return std::nullopt;
    if (seen.size() <= static_cast<std::size_t>(MAX_UNINDEXED_ROWS)) {
      for (const auto& [index, ts] : seen) {
        if (index < results.size()) results[index].ts = std::max(results[index].ts, ts);
      }
    }
  }
  Statement latest = Statement::prepare(db, "text_latest_ts");
  if (!latest) return std::nullopt;
  for (SearchResult& r : results) {
    if (!latest.bind_int64(1, command_text_hash(r.cmd))) return std::nullopt;
    const Step step = latest.step();
    if (step == Step::Error) return std::nullopt;
    if (step == Step::Row) r.ts = std::max(r.ts, latest.column_int64(0));
    latest.reset();
  }
  return results;
}

// Whether the word index can answer: it has rows and no fill of an older history is under way.
bool word_index_ready(Connection& db) {
  Statement ready = Statement::prepare(db, "word_index_ready");
  return ready && ready.step() == Step::Row && ready.column_int64(0) != 0;
}

}  // namespace

std::vector<SearchResult> search_history(Connection& db, std::string_view query, std::uint64_t limit,
                                         SearchMode mode) {
  if (!db.is_open() || limit == 0) return {};
  const ReadTransaction transaction(db);
  if (query.empty()) {
    if (std::optional<std::vector<SearchResult>> recent = recent_from_newest_rows(db, limit)) {
      return std::move(*recent);
    }
  }
  return reference_search_history(db, query, limit, mode);
}

std::vector<SearchResult> search_simple(Connection& db, std::string_view query,
                                        std::uint64_t limit) {
  std::vector<SearchResult> results;
  if (!db.is_open()) return results;

  const bool recent = query.empty();
  Statement stmt = Statement::prepare(db, recent ? "search_recent" : "search_like");
  if (!stmt) return results;
  if (recent) {
    stmt.bind_int64(1, sql_limit(limit));
  } else {
    stmt.bind_text(1, make_like_pattern(query));
    stmt.bind_int64(2, sql_limit(limit));
  }

  while (step_row(stmt)) results.push_back(read_result_row(stmt));
  return results;
}

std::vector<SearchResult> search_fuzzy(Connection& db, std::string_view query, std::uint64_t limit) {
  if (!db.is_open()) return {};
  const FuzzyPattern pattern = parse_fuzzy_pattern(query);
  // LIKE narrows the rows to those holding, in order, the ASCII characters of one term (the
  // longest): a text that lacks them cannot match. LIKE folds ASCII case only, which is all
  // these characters need, and looks at the bytes before a NUL, as the fuzzy match does.
  std::string_view narrowing;
  for (const FuzzyTerm& term : pattern.terms) {
    if (!term.negated && term.ascii.size() > narrowing.size()) narrowing = term.ascii;
  }
  narrowing = narrowing.substr(0, MAX_LIKE_CHARACTERS);
  std::string like = "%";
  for (const char c : narrowing) {
    if (c == '%' || c == '_' || c == '\\') like += '\\';
    like += c;
    like += '%';
  }
  Statement stmt = Statement::prepare(db, "search_like");
  if (!stmt || !stmt.bind_text(1, like) || !stmt.bind_int64(2, sql_limit(UINT64_MAX))) return {};

  struct Ranked {
    FuzzyRank rank;
    SearchResult row;
  };
  std::vector<Ranked> ranked;
  FuzzyMatcher matcher(pattern);
  while (step_row(stmt)) {  // newest first
    SearchResult row = read_result_row(stmt);
    if (std::optional<FuzzyRank> rank = matcher.rank(row.cmd)) ranked.push_back({*rank, std::move(row)});
  }
  std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) { return a.rank > b.rank; });
  std::vector<SearchResult> results;
  for (Ranked& r : ranked) {
    if (results.size() >= limit) break;
    results.push_back(std::move(r.row));
  }
  return results;
}

std::vector<SearchResult> reference_search_history(Connection& db, std::string_view query,
                                                   std::uint64_t limit, SearchMode mode) {
  if (!db.is_open() || limit == 0) return {};
  if (query.empty() || mode == SearchMode::Simple) return search_simple(db, query, limit);
  if (mode == SearchMode::Fuzzy) return search_fuzzy(db, query, limit);

  std::vector<std::string> query_tokens;
  tokenize_command(query, query_tokens);
  // A word index still being filled would find only the rows filled so far.
  if (query_tokens.empty() || !word_index_ready(db)) return search_simple(db, query, limit);

  std::optional<std::vector<std::int64_t>> ids = candidate_ids(db, query_tokens);
  if (!ids || ids->empty()) return search_simple(db, query, limit);

  // Only the newest candidates are ranked: the greatest ids, greatest first.
  std::reverse(ids->begin(), ids->end());
  if (ids->size() > CANDIDATE_CAP) ids->resize(CANDIDATE_CAP);

  std::optional<std::vector<ScoredCandidate>> scored = score_candidates(db, query_tokens, *ids);
  if (!scored) return search_simple(db, query, limit);

  std::sort(scored->begin(), scored->end(), [](const ScoredCandidate& a, const ScoredCandidate& b) {
    if (a.score != b.score) return a.score > b.score;
    return a.row.id > b.row.id;
  });

  std::vector<SearchResult> results;
  const std::size_t wanted =
      static_cast<std::size_t>(std::min<std::uint64_t>(limit, scored->size()));
  results.reserve(wanted);
  // Views into the candidates, which stay untouched while the set lives; the first (best)
  // candidate of each command text wins.
  std::unordered_set<std::string_view> taken;
  taken.reserve(wanted);
  for (const ScoredCandidate& c : *scored) {
    if (results.size() >= limit) break;
    if (!taken.insert(c.row.cmd).second) continue;
    results.push_back(c.row);
  }
  return results;
}

}  // namespace quendrel
