// The fuzzy search over the in-memory copy of the history: every text that matches the
// pattern, best rank first, newest first among equal ranks, at most a limit of them.
//
// It remembers, for the last few queries, which positions of the copy matched and how well,
// so that a query that only narrows one of them (a keystroke added to it, or the same query
// again after a Backspace) looks at those texts alone. A scan stops early once `limit`
// texts reach the best rank any text could have: no older text can pass them.
//
// Not thread-safe: one searching thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "search/command_snapshot.h"
#include "search/entry_filter.h"
#include "search/fuzzy_match.h"
#include "search/fuzzy_pattern.h"

namespace quendrel {

class FuzzyRanking {
 public:
  // Indices of entries of `snapshot` that `filter` admits, best first. The snapshot may
  // change between calls (what was remembered about it is then dropped).
  std::vector<std::uint32_t> rank(const CommandSnapshot& snapshot, std::string_view query,
                                  std::size_t limit, const EntryFilter& filter);

  // Positions of the copy whose texts were matched in full by the last rank() call, for
  // the benchmark's and the tests' eyes.
  std::size_t last_matched() const { return last_matched_; }

 private:
  struct Hit {
    std::uint32_t position;
    FuzzyRank rank;
  };
  // What one query found: the matching positions below `scanned`, in order.
  struct Scan {
    std::string query;
    FuzzyPattern pattern;
    std::vector<Hit> hits;
    std::size_t scanned = 0;
  };
  static constexpr std::size_t MAX_SCANS = 16;

  const Scan* base_for(const FuzzyPattern& pattern, std::size_t positions) const;

  std::vector<Scan> scans_;  // oldest first
  const CommandSnapshot* snapshot_ = nullptr;
  std::uint64_t version_ = 0;
  std::size_t last_matched_ = 0;
};

}  // namespace quendrel
