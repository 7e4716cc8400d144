#include "search/row_contexts.h"

namespace quendrel {

std::size_t RowContexts::IdsHash::operator()(const Ids& ids) const {
  std::uint64_t h = ids.dir;
  h = h * 0x9E3779B97F4A7C15ULL + ids.repo;
  h = h * 0x9E3779B97F4A7C15ULL + ids.session;
  h = h * 0x9E3779B97F4A7C15ULL + ids.host;
  h = h * 0x9E3779B97F4A7C15ULL + (ids.failed ? 1 : 0);
  return static_cast<std::size_t>(h ^ (h >> 29));
}

std::uint32_t RowContexts::index_of(const Ids& ids) {
  if (ids == last_ids_ && last_index_ < combos_.size()) return last_index_;
  auto [it, added] = combo_index_.emplace(ids, static_cast<std::uint32_t>(combos_.size()));
  if (added) combos_.push_back(ids);
  last_ids_ = ids;
  last_index_ = it->second;
  return it->second;
}

std::size_t RowContexts::memory_bytes() const {
  return row_context_.memory_bytes() + row_entry_.memory_bytes() + combos_.capacity() * sizeof(Ids) +
         combo_index_.size() * (sizeof(Ids) + 2 * sizeof(void*) + sizeof(std::uint32_t)) +
         combo_index_.bucket_count() * sizeof(void*);
}

}  // namespace quendrel
