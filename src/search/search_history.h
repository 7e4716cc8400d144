// The search over the stored history: substring mode and scored token-index mode.
// Stateless; runs on the caller's thread with the connection it is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "store/connection.h"

namespace quendrel {

struct SearchResult {
  std::int64_t id = 0;
  std::int64_t ts = 0;
  std::string source;
  std::string cmd;

  bool operator==(const SearchResult&) const = default;
};

// Most history ids a token search fetches and scores: the newest candidates only, so one
// search costs the same however long the history grows.
inline constexpr std::size_t CANDIDATE_CAP = 250;

// Best first, at most `limit` entries, no two with the same command text. Never fails
// loudly: a closed connection or limit 0 gives an empty list, other failures a shorter one.
// An empty query lists the newest distinct commands. In token mode the query's tokens are
// matched as prefixes of stored tokens and the candidates ranked by score_command; when
// that finds nothing (or cannot run) the substring search of search_simple answers. In
// fuzzy mode search_fuzzy answers.
// This is the straightforward form, one SQL statement per step, kept as the reference that
// the faster paths must agree with.
std::vector<SearchResult> reference_search_history(Connection& db, std::string_view query,
                                                   std::uint64_t limit, SearchMode mode);

// The same answers as reference_search_history, in one read transaction; the empty query
// walks the history from the newest row, taking each text's latest timestamp from the
// table of latest timestamps (until the sync thread has brought that table up to a large
// import, an entry may show its newest rows' timestamp instead). Keeps no state: a picker
// that searches on every keystroke uses SearchSession instead.
// Where several sources hold the same text, an entry of the newest distinct commands carries
// the source of the text's newest row.
std::vector<SearchResult> search_history(Connection& db, std::string_view query, std::uint64_t limit,
                                         SearchMode mode);

// Case-insensitive (ASCII) substring search, one entry per distinct command text carrying
// the greatest id and timestamp among its rows, newest first; the newest distinct commands
// when `query` is empty. Empty on a closed connection or when the statement cannot be
// prepared.
std::vector<SearchResult> search_simple(Connection& db, std::string_view query, std::uint64_t limit);

// The distinct command texts that match the fuzzy pattern of `query` (fuzzy_pattern.h), best
// rank first (fuzzy_match.h), then newest first; each entry carries the greatest id and
// timestamp among the text's rows, as search_simple's do. Every text that may match is read
// and ranked. Empty on a closed connection or when the statement cannot be prepared.
std::vector<SearchResult> search_fuzzy(Connection& db, std::string_view query, std::uint64_t limit);

}  // namespace quendrel
