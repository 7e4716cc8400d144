#include "search/filtered_copy.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <new>
#include <queue>

#include "search/scoring.h"
#include "search/search_history.h"
#include "search/text_scan.h"
#include "store/history_record.h"

namespace quendrel {
namespace {

// Above this share of the texts a filter is searched in the copy's own layout: the texts
// it leaves out then cost a keystroke less than laying the rest out again would on a switch,
// and the scan meets an admitted text at least every other one.
constexpr std::size_t DENSE_SHARE = 2; // admitted texts > texts / DENSE_SHARE

}  // namespace

bool FilteredCopy::prepare(const CommandSnapshot& snapshot, const ResolvedFilter& filter) {
  if (ready_ && snapshot_ == &snapshot && filter_ == filter && rows_ == snapshot.row_count()) return true;
  ready_ = false;
  snapshot_ = &snapshot;
  filter_ = filter;
  rows_ = snapshot.row_count();
  const RowContexts& contexts = snapshot.contexts();
  try {
    admitted_.assign(contexts.context_count(), 0);
    every_row_ = true;
    for (std::size_t c = 0; c < admitted_.size(); ++c) {
      admitted_[c] = filter.admits(contexts.context(static_cast<std::uint32_t>(c))) ? 1 : 0;
      every_row_ = every_row_ && admitted_[c] != 0;
    }
    order_.clear();
    if (!every_row_) {
      // Rows newest first: a text's first admitted row met is its newest.
      newest_row_.assign(snapshot.size(), NONE);
      snapshot.for_each_row_newest([&](std::uint32_t row) {
        if (admitted_[contexts.context_of_row(row)] == 0) return true;
        const std::uint32_t index = contexts.entry_of_row(row);
        if (index == NONE || newest_row_[index] != NONE) return true;
        newest_row_[index] = row;
        order_.push_back(index);
        return true;
      });
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  admitted_texts_ = every_row_ ? snapshot.size() : order_.size();
  dense_ = admitted_texts_ > snapshot.size() / DENSE_SHARE;
  if (dense_) {
    order_ = {};
    offsets_ = {};
    text_ = {};
  } else if (!lay_out()) {
    return false;
  }
  ready_ = true;
  return true;
}

bool FilteredCopy::lay_out() {
  std::fill(std::begin(byte_counts_), std::end(byte_counts_), 0);
  try {
    std::size_t bytes = 0;
    for (const std::uint32_t index : order_) bytes += snapshot_->entry(index).text_size + 1;
    // Offsets are 32-bit, as the copy's own: a larger view is searched in the copy's layout.
    if (bytes > 0xFFFFFFFFu) {
      dense_ = true;
      return true;
    }
    text_.clear();
    text_.reserve(bytes);
    offsets_.clear();
    offsets_.reserve(order_.size());
    for (const std::uint32_t index : order_) {
      offsets_.push_back(static_cast<std::uint32_t>(text_.size()));
      const std::string_view text = snapshot_->text(snapshot_->entry(index));
      text_.insert(text_.end(), text.begin(), text.end());
      text_.push_back('\n');
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (const char c : text_) ++byte_counts_[static_cast<unsigned char>(c)];
  return true;
}

template <typename Visit>
void FilteredCopy::for_each_admitted(std::string_view needle, bool like, Visit&& visit) const {
  const CommandSnapshot& snapshot = *snapshot_;
  if (dense_) {
    const auto each = [&](std::uint32_t index) {
      const std::uint32_t row = every_row_ ? snapshot.entry(index).newest_row : newest_row_[index];
      if (row == NONE) return true;
      return visit(index, snapshot.max_id(snapshot.entry(index)), snapshot.id_of_row(row));
    };
    if (needle.empty()) {
      snapshot.for_each_newest(each);
    } else {
      snapshot.for_each_containing(needle, like, [&](std::uint32_t index) { return each(index); });
    }
    return;
  }
  const auto at = [&](std::size_t pos) {
    const std::uint32_t index = order_[pos];
    const std::int64_t id = snapshot.id_of_row(newest_row_[index]);
    return visit(index, id, id);
  };
  if (needle.empty()) {
    for (std::size_t pos = 0; pos < order_.size(); ++pos) {
      if (!at(pos)) return;
    }
    return;
  }
  const LaidOutTexts texts{text_.data(), text_.size(), offsets_.data(), offsets_.size(), byte_counts_};
  scan_texts(texts, needle, [&](std::size_t pos, std::size_t start) {
    const std::size_t bound = offsets_[pos] + snapshot.scan_text(snapshot.entry(order_[pos]), like).size();
    return start + needle.size() > bound || at(pos);
  });
}

template <typename Visit>
void FilteredCopy::for_each_admitted_row(std::uint32_t index, Visit&& visit) const {
  const CommandSnapshot& snapshot = *snapshot_;
  const RowContexts& contexts = snapshot.contexts();
  snapshot.for_each_row_of(snapshot.entry(index), [&](std::uint32_t row) {
    if (!every_row_ && admitted_[contexts.context_of_row(row)] == 0) return true;
    return visit(snapshot.id_of_row(row));
  });
}

std::vector<FilteredCopy::Pick> FilteredCopy::newest(std::string_view needle, bool like, std::uint64_t limit,
                                                     EntryCheck check) const {
  std::vector<Pick> found;
  if (limit == 0) return found;
  // The `limit` newest rows met so far; once it is full and older than every row still to
  // come, nothing can get in.
  std::priority_queue<std::int64_t, std::vector<std::int64_t>, std::greater<>> kept;
  for_each_admitted(needle, like, [&](std::uint32_t index, std::int64_t bound, std::int64_t id) {
    if (kept.size() == limit && kept.top() > bound) return false;
    if (!check(index)) return true;
    if (kept.size() == limit) {
      if (id < kept.top()) return true;
      kept.pop();
    }
    kept.push(id);
    found.push_back({index, id});
    return true;
  });
  std::sort(found.begin(), found.end(), [](const Pick& a, const Pick& b) { return a.row_id > b.row_id; });
  if (found.size() > limit) found.resize(static_cast<std::size_t>(limit));
  return found;
}

std::vector<FilteredCopy::Pick> FilteredCopy::recent(std::uint64_t limit, EntryCheck check) const {
  return newest({}, false, limit, check);
}

std::vector<FilteredCopy::Pick> FilteredCopy::containing(std::string_view needle, bool like, std::uint64_t limit,
                                                         EntryCheck check) const {
  return newest(needle, like, limit, check);
}

std::optional<std::vector<FilteredCopy::Pick>> FilteredCopy::tokens(const std::vector<std::string>& query_tokens,
                                                                   std::uint64_t limit, EntryCheck check) const {
  // The longest token narrows the texts to tokenize the most.
  const std::string& probe = *std::max_element(
      query_tokens.begin(), query_tokens.end(),
      [](const std::string& a, const std::string& b) { return a.size() < b.size(); });

  struct Ranked {
    Pick pick;
    std::int32_t score;
  };
  std::priority_queue<std::int64_t, std::vector<std::int64_t>, std::greater<>> newest_ids;
  std::vector<Ranked> matched;
  std::vector<std::string> tokens;
  for_each_admitted(probe, false, [&](std::uint32_t index, std::int64_t bound, std::int64_t id) {
    if (newest_ids.size() == CANDIDATE_CAP && bound < newest_ids.top()) return false;  // older texts cannot get in
    if (!check(index)) return true;
    tokenize_command(snapshot_->text(snapshot_->entry(index)), tokens);
    if (!every_token_prefixes(query_tokens, tokens)) return true;
    matched.push_back({{index, id}, score_command(query_tokens, tokens)});
    for_each_admitted_row(index, [&](std::int64_t row_id) {
      if (newest_ids.size() < CANDIDATE_CAP) {
        newest_ids.push(row_id);
        return true;
      }
      if (row_id < newest_ids.top()) return false;
      newest_ids.pop();
      newest_ids.push(row_id);
      return true;
    });
    return true;
  });
  if (matched.empty()) return std::nullopt;

  // A text is a candidate when its newest admitted row is among the newest ids kept.
  const std::int64_t oldest_kept = newest_ids.size() == CANDIDATE_CAP ? newest_ids.top() : INT64_MIN;
  std::vector<Ranked> ranked;
  std::copy_if(matched.begin(), matched.end(), std::back_inserter(ranked),
               [&](const Ranked& r) { return r.pick.row_id >= oldest_kept; });
  std::sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
    return a.score != b.score ? a.score > b.score : a.pick.row_id > b.pick.row_id;
  });
  std::vector<Pick> picks;
  for (const Ranked& r : ranked) {
    if (picks.size() >= limit) break;
    picks.push_back(r.pick);
  }
  return picks;
}

std::size_t FilteredCopy::memory_bytes() const {
  return admitted_.capacity() + newest_row_.capacity() * sizeof(std::uint32_t) +
         order_.capacity() * sizeof(std::uint32_t) + offsets_.capacity() * sizeof(std::uint32_t) + text_.capacity();
}

}  // namespace quendrel
