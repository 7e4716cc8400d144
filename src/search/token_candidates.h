// The token search's candidates over the in-memory copy: the CANDIDATE_CAP newest row ids
// among the rows that hold every query token, and the texts met, each with its score and the
// id it would be listed by. A text is listed when that id is among the newest kept, best
// score first and then newest, as the token index's search lists them. Every row of a text
// has the same tokens, so texts are offered whole, newest first, with their rows.
//
// Not thread-safe: one search's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <queue>
#include <vector>

namespace quendrel {

class TokenCandidates {
 public:
  // Whether a text none of whose rows is newer than `bound` could still add a candidate: a
  // scan in an order of falling bounds stops at the first that cannot.
  bool open_to(std::int64_t bound) const { return !full() || bound >= newest_.top(); }
  // Rows older than this cannot get in (INT64_MIN while there is room).
  std::int64_t stop_below() const { return full() ? newest_.top() : INT64_MIN; }

  // A text that holds every token, listed by `id` (its newest row of those searched) with
  // `score`.
  void add_text(std::uint32_t index, std::int64_t id, std::int32_t score) { texts_.push_back({index, id, score}); }
  // One of its rows, newest first; false once the rows left are too old to get in.
  bool add_row(std::int64_t id);

  bool empty() const { return texts_.empty(); }
  // The texts whose id is among the newest kept, best score first, then newest; at most
  // `limit`, as (index, id) pairs.
  std::vector<std::pair<std::uint32_t, std::int64_t>> ranked(std::uint64_t limit) const;

 private:
  struct Text {
    std::uint32_t index;
    std::int64_t id;
    std::int32_t score;
  };
  bool full() const;

  std::priority_queue<std::int64_t, std::vector<std::int64_t>, std::greater<>> newest_;
  std::vector<Text> texts_;  // scored while their tokens were at hand
};

}  // namespace quendrel
