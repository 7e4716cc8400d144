// The in-memory copy's searches under a row filter: which texts the filter admits, each
// with its newest admitted row, and the order those rows give them. Prepared once per filter
// and per state of the copy (a pass over the rows, newest first), then asked on every
// keystroke:
// - a filter that admits most texts (this host, failed commands hidden) searches the copy's
//   own layout, newest text first, and keeps the texts by their newest admitted row, which
//   can only be older than the text's newest row;
// - a filter that admits a few (a directory, a repository, a session) lays its texts out
//   anew in their own order, so that a keystroke's byte search reads only them.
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
  // REQUIRES: snapshot.contexts().active().
  bool prepare(const CommandSnapshot& snapshot, const ResolvedFilter& filter);

  // Whether the filter admits every row of the copy, so that the plain search answers.
  bool admits_every_row() const { return every_row_; }
  // Texts admitted, and whether they are searched in the copy's own layout.
  std::size_t admitted_texts() const { return admitted_texts_; }
  bool dense() const { return dense_; }

  // The newest texts, newest admitted row first, at most `limit`.
  std::vector<Pick> recent(std::uint64_t limit, EntryCheck check) const;
  // The texts holding `needle` (lower-cased, not empty, no LF; within the bytes before a NUL
  // when `like`), in the same order, at most `limit`.
  std::vector<Pick> containing(std::string_view needle, bool like, std::uint64_t limit, EntryCheck check) const;
  // The token search: among the admitted rows holding every query token as a token prefix,
  // the CANDIDATE_CAP newest, ranked by score and then by row; nothing when no admitted row
  // holds them all (the substring search answers then).
  std::optional<std::vector<Pick>> tokens(const std::vector<std::string>& query_tokens, std::uint64_t limit,
                                          EntryCheck check) const;

  std::size_t memory_bytes() const;

 private:
  static constexpr std::uint32_t NONE = CommandSnapshot::NONE;

  // Visits admitted texts holding `needle` (every admitted text when it is empty) in an
  // order whose bound never grows, as visit(index, bound, row_id): `bound` is no less than
  // the newest admitted row of this text and of every text after it. Stops when visit
  // returns false.
  template <typename Visit>
  void for_each_admitted(std::string_view needle, bool like, Visit&& visit) const;
  // The ids of the admitted rows of an entry, newest first, until visit returns false.
  template <typename Visit>
  void for_each_admitted_row(std::uint32_t index, Visit&& visit) const;
  std::vector<Pick> newest(std::string_view needle, bool like, std::uint64_t limit, EntryCheck check) const;
  bool lay_out();

  const CommandSnapshot* snapshot_ = nullptr;
  ResolvedFilter filter_;
  std::size_t rows_ = 0;  // of the copy when prepared
  bool ready_ = false;
  bool every_row_ = false;
  bool dense_ = false;
  std::size_t admitted_texts_ = 0;
  std::vector<std::uint8_t> admitted_;  // per context of the copy
  std::vector<std::uint32_t> newest_row_;  // per entry: its newest admitted row, or NONE
  // The few admitted texts in their own order, lower-cased and laid out like the copy's.
  std::vector<std::uint32_t> order_;
  std::vector<std::uint32_t> offsets_;
  std::vector<char> text_;
  std::size_t byte_counts_[256] = {};
};

}  // namespace quendrel
