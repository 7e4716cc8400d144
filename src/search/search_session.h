// The search of an interactive run: the same answers as reference_search_history, from an
// in-memory copy of the distinct command texts (CommandSnapshot) once a background thread has
// built it, and from search_history until then. Each search first reads the rows stored
// since the previous one, inside the search's read transaction.
//
// search() and wait_until_ready() are called by one thread (the picker's); the builder thread
// has its own read-only connection and shares only the finished copy, under a mutex.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "config/config.h"
#include "search/command_snapshot.h"
#include "search/filtered_copy.h"
#include "search/fuzzy_ranking.h"
#include "search/row_filter.h"
#include "search/search_history.h"
#include "store/connection.h"

namespace quendrel {

class SearchSession {
 public:
  // New rows beyond which a search does not read them into the copy itself (a first import
  // of years of history would stall the keystroke for seconds) but has the copy built
  // afresh in the background, answering from SQLite meanwhile.
  static constexpr std::int64_t DEFAULT_MAX_CATCH_UP_ROWS = 50000;

  // The copy is built from the file behind `db` (which may be closed: every search is then
  // empty), starting after the first search. `db` must outlive the session. `min_compact_fresh` is passed to the copy;
  // tests lower it and `max_catch_up_rows`.
  explicit SearchSession(Connection& db,
                         std::size_t min_compact_fresh = CommandSnapshot::DEFAULT_MIN_COMPACT_FRESH,
                         std::int64_t max_catch_up_rows = DEFAULT_MAX_CATCH_UP_ROWS);
  // Cancels a build in progress and joins the builder.
  ~SearchSession();
  SearchSession(const SearchSession&) = delete;
  SearchSession& operator=(const SearchSession&) = delete;

  // Best first, at most `limit` entries, over the rows `filter` admits; see
  // reference_search_history.
  std::vector<SearchResult> search(std::string_view query, std::uint64_t limit, SearchMode mode,
                                   const RowFilter& filter = {});

  // Leaves the command text `cmd` (exactly those bytes) out of every later search, at once:
  // its rows are being deleted by another connection, whose write may not have been seen yet.
  void hide(std::string cmd);

  // Starts the builder if no search has yet, and waits for it; true when the copy is in use
  // for the next search.
  bool wait_until_ready();

  // Memory held by the copy and what it keeps for the last filter (0 before it is ready).
  std::size_t snapshot_bytes() const;

  // Drops what the fuzzy kind learnt from the queries before (the benchmark times each typed
  // query as if it were the first).
  void forget_fuzzy_scans() { fuzzy_.forget(); }

 private:
  void start_builder();
  bool too_far_behind();
  void build(std::string path, std::size_t min_compact_fresh);
  void take_built();
  std::optional<std::vector<SearchResult>> snapshot_search(std::string_view query, std::uint64_t limit,
                                                           SearchMode mode);

  Connection& db_;  // the searching thread's
  std::size_t min_compact_fresh_;
  std::int64_t max_catch_up_rows_;
  std::string path_;  // of the database file; empty when there is none to copy from
  std::unique_ptr<CommandSnapshot> snapshot_;  // the searching thread's, once taken
  std::vector<std::string> hidden_;  // a few texts deleted during this run
  FilteredCopy filtered_;  // the copy under the last filter searched
  FuzzyRanking fuzzy_;  // what the recent fuzzy queries found in the copy

  std::mutex mutex_;
  std::condition_variable built_cv_;
  bool build_finished_ = false;
  std::unique_ptr<CommandSnapshot> built_;  // handed over under mutex_
  std::atomic<bool> cancel_{false};
  std::thread builder_;  // last: joined before the members it uses go
};

}  // namespace quendrel
