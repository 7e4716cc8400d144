/*
 * Ranks texts against a min-heap of the CANDIDATE_CAP newest row ids. add_row fills the heap, then
 * swaps its oldest id for each newer one. ranked keeps only the texts whose id reached the heap.
 */
#include "search/token_candidates.h"

#include <algorithm>
#include <iterator>

#include "search/search_history.h"

namespace quendrel {

bool TokenCandidates::full() const { return newest_.size() == CANDIDATE_CAP; }

bool TokenCandidates::add_row(std::int64_t id) {
  if (!full()) {
    newest_.push(id);
    return true;
  }
  // An id below the oldest one kept cannot enter. Rows arrive newest first, so the remaining rows
  // of this text cannot enter either, and false ends the text.
  if (id < newest_.top()) return false;
  newest_.pop();
  newest_.push(id);
  return true;
}

std::vector<std::pair<std::uint32_t, std::int64_t>> TokenCandidates::ranked(std::uint64_t limit) const {
  const std::int64_t oldest_kept = stop_below();
  std::vector<Text> kept;
  std::copy_if(texts_.begin(), texts_.end(), std::back_inserter(kept),
               [&](const Text& t) { return t.id >= oldest_kept; });
  std::sort(kept.begin(), kept.end(), [](const Text& a, const Text& b) {
    return a.score != b.score ? a.score > b.score : a.id > b.id;
  });
  std::vector<std::pair<std::uint32_t, std::int64_t>> out;
  for (const Text& t : kept) {
    if (out.size() >= limit) break;
    out.emplace_back(t.index, t.id);
  }
  return out;
}

}  // namespace quendrel
