// Where and how each row of the in-memory copy ran, for the filters of the search screen:
// per row the index of its context (one combination of directory, repository, session, host
// and failure, shared by the many rows of one session in one place) and the index of its
// entry (its distinct text), so that a filter is decided once per context and a pass over
// the rows finds each text's newest admitted row without following chains.
// Nothing is held until the first row with a context arrives: a history without journals
// costs nothing here.
//
// Not thread-safe: owned by one CommandSnapshot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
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
  // The context of rows that have none (or only unknown fields).
  static constexpr std::uint32_t NO_CONTEXT = 0;

  // Records the next row (rows are added in the copy's row order, `row` being their count
  // so far) as belonging to entry `entry`. `entries_of_rows` fills in the entries of every
  // earlier row when this is the first row with a context: called as
  // entries_of_rows(row_entries) with an array of `row` slots. False when memory is refused.
  template <typename EntriesOfRows>
  bool add(std::uint32_t row, std::uint32_t entry, const Ids& ids, EntriesOfRows&& entries_of_rows);

  // Whether some row has a context.
  bool active() const { return !combos_.empty(); }
  std::size_t rows() const { return row_context_.size(); }
  // Contexts known, NO_CONTEXT included (0 while inactive).
  std::size_t context_count() const { return combos_.size(); }
  const Ids& context(std::uint32_t index) const { return combos_[index]; }
  // REQUIRES: active() and row < rows().
  std::uint32_t context_of_row(std::uint32_t row) const { return row_context_[row]; }
  std::uint32_t entry_of_row(std::uint32_t row) const { return row_entry_[row]; }

  std::size_t memory_bytes() const;

 private:
  struct IdsHash {
    std::size_t operator()(const Ids& ids) const;
  };
  std::uint32_t index_of(const Ids& ids);

  static constexpr std::size_t MAX_ROWS = std::size_t{1} << 30;

  GrownArray<std::uint32_t> row_context_{MAX_ROWS};
  GrownArray<std::uint32_t> row_entry_{MAX_ROWS};
  std::vector<Ids> combos_;  // [NO_CONTEXT] is the empty one
  std::unordered_map<Ids, std::uint32_t, IdsHash> combo_index_;
  Ids last_ids_;  // rows of one session in one place come together
  std::uint32_t last_index_ = NO_CONTEXT;
};

template <typename EntriesOfRows>
bool RowContexts::add(std::uint32_t row, std::uint32_t entry, const Ids& ids, EntriesOfRows&& entries_of_rows) {
  if (!active()) {
    if (ids.none()) return true;
    combos_.push_back(Ids{});
    combo_index_.emplace(Ids{}, NO_CONTEXT);
    // Every earlier row had none; their entries come from the copy's chains.
    if (row > 0) {
      if (row_context_.extend(row) == nullptr) return false;
      std::uint32_t* entries = row_entry_.extend(row);
      if (entries == nullptr) return false;
      entries_of_rows(entries);
    }
  }
  const std::uint32_t index = index_of(ids);
  return row_context_.push_back(index) && row_entry_.push_back(entry);
}

}  // namespace quendrel
