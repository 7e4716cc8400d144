// Where and how each row of the in-memory copy ran, for the filters of the search screen:
// per row the index of its context (one combination of directory, repository, session, host
// and failure, shared by the many rows of one session in one place) and the index of its
// entry (its distinct text); and per context its rows, newest first, chained through the
// rows, so that a filter is decided once per context and the rows of the few contexts it
// admits are found without a pass over all rows.
// Nothing is held until the first row with a context arrives: a history without journals
// costs nothing here.
//
// Not thread-safe: owned by one CommandSnapshot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "search/grown_array.h"

namespace quendrel {

class RowContexts {
 public:
  // A row's context as context_text ids (0: unknown) and whether it ran with a known,
  // non-zero exit status.
  struct Ids {
    std::uint32_t dir = 0;
    std::uint32_t repo = 0;
    std::uint32_t session = 0;
    std::uint32_t host = 0;
    bool failed = false;

    bool operator==(const Ids&) const = default;
    bool none() const { return *this == Ids{}; }
  };
  // The context of rows that have none (or only unknown fields). Its rows are not chained.
  static constexpr std::uint32_t NO_CONTEXT = 0;
  // No row; also the entry of a row in no entry's chain.
  static constexpr std::uint32_t NONE = 0xFFFFFFFFu;

  // How rows arrive: the copy's first build reads them newest first, its catch-ups oldest
  // first (each newer than every row before).
  enum class Arrival { NewestFirst, OldestFirst };

  // Records the next row (`row` is the count of rows so far) as belonging to entry `entry`
  // (NONE for none). When this is the first row with a context, `entries_of_rows` fills in
  // the entries of every earlier row: called as entries_of_rows(entries) with an array of
  // `row` slots. False when memory is refused.
  template <typename EntriesOfRows>
  bool add(std::uint32_t row, std::uint32_t entry, const Ids& ids, Arrival arrival, EntriesOfRows&& entries_of_rows);

  // Whether some row has a context.
  bool active() const { return !contexts_.empty(); }
  std::size_t rows() const { return row_context_.size(); }
  // Contexts known, NO_CONTEXT included (0 while inactive).
  std::size_t context_count() const { return contexts_.size(); }
  const Ids& context(std::uint32_t index) const { return contexts_[index].ids; }
  // Rows of a context (of NO_CONTEXT too).
  std::uint32_t row_count(std::uint32_t index) const { return contexts_[index].rows; }
  // REQUIRES: active() and row < rows().
  std::uint32_t context_of_row(std::uint32_t row) const { return row_context_[row]; }
  std::uint32_t entry_of_row(std::uint32_t row) const { return row_entry_[row]; }
  // The newest row of a context other than NO_CONTEXT, and the next older one of the same
  // context after `row`; NONE at the end.
  std::uint32_t newest_row(std::uint32_t index) const { return contexts_[index].newest; }
  std::uint32_t next_row(std::uint32_t row) const { return next_in_context_[row]; }

  std::size_t memory_bytes() const;

 private:
  struct Context {
    Ids ids;
    std::uint32_t rows = 0;
    std::uint32_t newest = NONE;
    std::uint32_t oldest = NONE;
  };
  static std::size_t hash(const Ids& ids);
  std::uint32_t index_of(const Ids& ids);
  void grow_slots();
  bool activate(std::uint32_t rows_before);
  void chain(std::uint32_t row, std::uint32_t index, Arrival arrival);

  static constexpr std::size_t MAX_ROWS = std::size_t{1} << 30;

  GrownArray<std::uint32_t> row_context_{MAX_ROWS};
  GrownArray<std::uint32_t> row_entry_{MAX_ROWS};
  GrownArray<std::uint32_t> next_in_context_{MAX_ROWS};
  std::vector<Context> contexts_;  // [NO_CONTEXT] is the empty one
  // Open addressing over context indices (NONE when empty), a power of two in size, at most
  // half full.
  std::vector<std::uint32_t> slots_;
  Ids last_ids_;  // rows of one session in one place come together
  std::uint32_t last_index_ = NO_CONTEXT;
};

template <typename EntriesOfRows>
bool RowContexts::add(std::uint32_t row, std::uint32_t entry, const Ids& ids, Arrival arrival,
                      EntriesOfRows&& entries_of_rows) {
  if (!active()) {
    if (ids.none()) return true;
    if (!activate(row)) return false;
    // Every earlier row had none; their entries come from the copy's chains.
    if (row > 0) entries_of_rows(row_entry_.data());
  }
  const std::uint32_t index = index_of(ids);
  if (!row_context_.push_back(index) || !row_entry_.push_back(entry) || !next_in_context_.push_back(NONE)) {
    return false;
  }
  chain(row, index, arrival);
  return true;
}

}  // namespace quendrel
