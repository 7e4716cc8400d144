// The in-memory copy's searches under a row filter: which texts the filter admits, each
// with its newest admitted row, and the order those rows give them. Prepared once per filter
// and per state of the copy, then asked on every keystroke:
// - a filter that admits many rows (this host, failed commands hidden) searches the copy's
//   own layout, newest text first, and keeps the texts by their newest admitted row, which
//   can only be older than the text's newest row and is looked up when a search meets the
//   text;
// - a filter that admits a few (a directory, a repository, a session) gathers its rows
//   through the chains of the contexts it admits and lays its texts out anew in their own
//   order, so that a keystroke's byte search reads only them.
// Results name the entry and the row the caller reads back; what they list is exactly what
// the SQLite path lists under the same filter.
//
// Not thread-safe: the searching thread's, like the copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "search/command_snapshot.h"
#include "search/fuzzy_match.h"
#include "search/row_filter.h"

namespace quendrel {

class FilteredCopy {
 public:
  // One text to list: the copy's entry and the id of its newest admitted row.
  struct Pick {
    std::uint32_t index = 0;
    std::int64_t row_id = 0;
  };
  // Whether a text (by entry index) may be listed at all (the texts deleted during the run
  // may not).
  using Admits = bool (*)(const void* context, std::uint32_t index);
  struct EntryCheck {
    const void* context = nullptr;
    Admits admits = nullptr;
    bool operator()(std::uint32_t index) const { return admits == nullptr || admits(context, index); }
  };

  // Readies the searches of `snapshot` under `filter`; nothing is redone when neither
  // changed since the last call (the copy changes when it reads new rows). False when
  // memory is refused (the caller asks SQLite then).
  bool prepare(const CommandSnapshot& snapshot, const ResolvedFilter& filter);
  // Whether the texts are searched in the copy's own layout.
  bool dense() const { return dense_; }

  // The newest texts, newest admitted row first, at most `limit`.
  std::vector<Pick> recent(std::uint64_t limit, EntryCheck check) const;
  // The texts holding `needle` (lower-cased, not empty, no LF; within the bytes before a NUL
  // when `like`), in the same order, at most `limit`.
  std::vector<Pick> containing(std::string_view needle, bool like, std::uint64_t limit, EntryCheck check) const;
  // The token search: among the admitted rows holding every query token as a token prefix,
  // the CANDIDATE_CAP newest, ranked by score and then by row; nothing when no admitted row
  // holds them all (the substring search answers then). `probe_held` tells whether some
  // admitted text holds the longest token at all.
  std::optional<std::vector<Pick>> tokens(const std::vector<std::string>& query_tokens, std::uint64_t limit,
                                          EntryCheck check, bool& probe_held) const;

  // The fuzzy search: the admitted texts that `matcher` matches, best rank first, then by
  // their newest admitted row, at most `limit`. When dense(), only the texts whose newest row
  // the filter leaves out (and an older one it admits): the copy's own fuzzy ranking, whose
  // order is that of the newest rows, ranks the others (admits_newest_row()).
  std::vector<Pick> fuzzy(FuzzyMatcher& matcher, std::uint64_t limit, EntryCheck check) const;
  // Dense: whether the entry's newest row is admitted.
  bool admits_newest_row(std::uint32_t index) const;
  // Moves on with every prepare() that changed what is admitted; never 0.
  std::uint32_t generation() const { return generation_; }

  std::size_t memory_bytes() const;

 private:
  static constexpr std::uint32_t NONE = RowContexts::NONE;
  static constexpr std::uint32_t UNKNOWN = NONE - 1;  // not looked up yet

  // Visits admitted texts holding `needle` (every admitted text when it is empty) in an
  // order whose bound never grows, as visit(index, bound, row_id, slot): `bound` is no less
  // than the newest admitted row of this text and of every text after it, `row_id` is this
  // text's, and `slot` names it to for_each_admitted_row. Stops when visit returns false.
  template <typename Visit>
  void for_each_admitted(std::string_view needle, bool like, Visit&& visit) const;
  // The admitted rows of a text, newest first, as visit(row_id), until visit returns false
  // or the rows left are older than `stop_below`.
  template <typename Visit>
  void for_each_admitted_row(std::uint32_t index, std::uint32_t slot, std::int64_t stop_below, Visit&& visit) const;
  // The newest admitted row of an entry, or NONE (the dense case; looked up once).
  std::uint32_t newest_admitted_row(std::uint32_t index) const;
  std::vector<Pick> newest(std::string_view needle, bool like, std::uint64_t limit, EntryCheck check) const;
  // Dense: the texts whose newest row is left out but an older one admitted, newest admitted
  // row first (found once per prepare).
  const std::vector<Pick>& displaced() const;
  bool gather();
  bool lay_out();

  const CommandSnapshot* snapshot_ = nullptr;
  ResolvedFilter filter_;
  std::size_t rows_ = 0;  // of the copy when prepared
  bool ready_ = false;
  bool every_row_ = false;
  bool dense_ = false;
  std::uint32_t generation_ = 1;
  std::vector<std::uint8_t> admitted_;  // per context of the copy
  // Dense: per entry its newest admitted row, NONE, or UNKNOWN until a search needs it.
  mutable std::vector<std::uint32_t> newest_row_;
  mutable std::vector<Pick> displaced_;
  mutable bool displaced_known_ = false;
  // Sparse: the admitted texts by their newest admitted row; for each, its admitted rows,
  // newest first, at view_rows_[row_starts_[pos], row_starts_[pos + 1]); the texts laid out
  // lower-cased as the copy lays out its own.
  std::vector<std::uint32_t> order_;
  std::vector<std::uint32_t> row_starts_;
  std::vector<std::uint32_t> view_rows_;
  std::vector<std::uint32_t> position_of_;  // per entry, NONE between prepares
  std::vector<std::uint32_t> offsets_;
  std::vector<std::uint64_t> bits_;  // byte_bits() of each text laid out
  std::vector<char> text_;
  std::size_t byte_counts_[256] = {};
};

}  // namespace quendrel
