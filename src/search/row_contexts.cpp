/*
 * Gives each distinct context (dir, repo, session, host, failed) an index through an
 * open-addressing table with linear probing, and chains each context's rows from newest to oldest
 * through next_in_context_. activate must run first: it builds the table that index_of probes and
 * counts the rows already present under NO_CONTEXT.
 */
#include "search/row_contexts.h"

#include <algorithm>

namespace quendrel {

// Multiply-add with the 64-bit golden-ratio constant, then the high bits are folded down, since
// only the low bits pick a slot.
std::size_t RowContexts::hash(const Ids& ids) {
  std::uint64_t h = ids.dir;
  h = h * 0x9E3779B97F4A7C15ULL + ids.repo;
  h = h * 0x9E3779B97F4A7C15ULL + ids.session;
  h = h * 0x9E3779B97F4A7C15ULL + ids.host;
  h = h * 0x9E3779B97F4A7C15ULL + (ids.failed ? 1 : 0);
  return static_cast<std::size_t>(h ^ (h >> 29));
}

bool RowContexts::activate(std::uint32_t rows_before) {
  contexts_.push_back(Context{});
  grow_slots();
  contexts_[NO_CONTEXT].rows = rows_before;
  if (rows_before == 0) return true;
  std::uint32_t* const next = next_in_context_.extend(rows_before);
  if (row_context_.extend(rows_before) == nullptr || row_entry_.extend(rows_before) == nullptr || next == nullptr) {
    return false;
  }
  std::fill(next, next + rows_before, NONE);
  return true;
}

void RowContexts::grow_slots() {
  slots_.assign(slots_.empty() ? 1024 : slots_.size() * 2, NONE);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t index = 0; index < contexts_.size(); ++index) {
    std::size_t slot = hash(contexts_[index].ids) & mask;
    while (slots_[slot] != NONE) slot = (slot + 1) & mask;
    slots_[slot] = static_cast<std::uint32_t>(index);
  }
}

std::uint32_t RowContexts::index_of(const Ids& ids) {
  // A run of rows that share one context skips the hash lookup.
  if (ids == last_ids_ && last_index_ < contexts_.size()) return last_index_;
  const std::size_t mask = slots_.size() - 1;
  std::size_t slot = hash(ids) & mask;
  while (slots_[slot] != NONE && contexts_[slots_[slot]].ids != ids) slot = (slot + 1) & mask;
  std::uint32_t index = slots_[slot];
  if (index == NONE) {
    index = static_cast<std::uint32_t>(contexts_.size());
    slots_[slot] = index;
    contexts_.push_back(Context{ids});
    // Keeping the load at most one half always leaves an empty slot, so the probe loop above
    // always ends.
    if (contexts_.size() * 2 > slots_.size()) grow_slots();
  }
  last_ids_ = ids;
  last_index_ = index;
  return index;
}

void RowContexts::chain(std::uint32_t row, std::uint32_t index, Arrival arrival) {
  Context& c = contexts_[index];
  ++c.rows;
  // Rows without a context are only counted, never chained.
  if (index == NO_CONTEXT) return;
  if (c.newest == NONE) {
    c.newest = c.oldest = row;
  } else if (arrival == Arrival::NewestFirst) {
    next_in_context_[c.oldest] = row;
    c.oldest = row;
  } else {
    next_in_context_[row] = c.newest;
    c.newest = row;
  }
}

std::size_t RowContexts::memory_bytes() const {
  return row_context_.memory_bytes() + row_entry_.memory_bytes() + next_in_context_.memory_bytes() +
         contexts_.capacity() * sizeof(Context) + slots_.capacity() * sizeof(std::uint32_t);
}

}  // namespace quendrel
