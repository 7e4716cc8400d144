/*
 * Decides which rows a filter admits and answers the recent, substring, token and fuzzy searches
 * over just those rows, each hit naming an entry and the id of its newest admitted row. prepare()
 * must run before any search: it fills `admitted_` per context and chooses a dense or a sparse
 * mode. In dense mode the searches walk the snapshot's own texts and look up each entry's newest
 * admitted row lazily, caching it in mutable state. In sparse mode gather() merges the admitted
 * contexts' row chains into `order_`, `row_starts_` and `view_rows_`, and lay_out() copies those
 * texts into `text_` for byte scans. Every search reads only what the last successful prepare()
 * built.
 */
#include "search/filtered_copy.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <queue>

#include "search/scoring.h"
#include "search/search_history.h"
#include "search/text_scan.h"
#include "search/token_candidates.h"
#include "store/history_record.h"

namespace quendrel {
namespace {

// A filter that admits more than a share of the rows (1 / DENSE_SHARE) searches the copy's
// own layout: the scan then meets an admitted text often enough, and laying those texts out
// again would make switching to the filter cost more than a keystroke.
constexpr std::size_t DENSE_SHARE = 4;

}  // namespace

bool FilteredCopy::prepare(const CommandSnapshot& snapshot, const ResolvedFilter& filter) {
  // Returns early only when the last prepare succeeded for the same snapshot object, the same
  // filter and the same row count, so a snapshot that has grown is prepared again.
  if (ready_ && snapshot_ == &snapshot && filter_ == filter && rows_ == snapshot.row_count()) return true;
  ready_ = false;
  // Every rebuild bumps the generation, even one that later fails in lay_out(), so callers holding
  // an older generation know their cached results are stale.
  ++generation_;
  displaced_ = {};
  displaced_known_ = false;
  snapshot_ = &snapshot;
  filter_ = filter;
  rows_ = snapshot.row_count();
  const RowContexts& contexts = snapshot.contexts();
  // One flag per context, all cleared first, so a context left untouched by the switch below stays
  // refused.
  admitted_.assign(contexts.context_count(), 0);
  std::size_t admitted_rows = 0;
  // One field compared per context, as a switch to the filter redoes this for every context.
  const auto admit = [&](auto field) {
    for (std::size_t c = 0; c < admitted_.size(); ++c) {
      const auto index = static_cast<std::uint32_t>(c);
      const RowContexts::Ids& ids = contexts.context(index);
      if (!field(ids) || (filter.hide_failed && ids.failed)) continue;
      admitted_[c] = 1;
      admitted_rows += contexts.row_count(index);
    }
  };
  const std::int64_t value = filter.value_id;
  // A filter that admits nothing is routed to the None case and breaks at once, leaving every flag
  // at 0 and `admitted_rows` at 0.
  switch (filter.admits_none() ? RowFilter::Field::None : filter.field) {
    case RowFilter::Field::None:
      if (filter.admits_none()) break;
      admit([](const RowContexts::Ids&) { return true; });
      break;
    case RowFilter::Field::Directory:
      admit([value](const RowContexts::Ids& ids) { return ids.dir == value; });
      break;
    case RowFilter::Field::Repository:
      admit([value](const RowContexts::Ids& ids) { return ids.repo == value; });
      break;
    case RowFilter::Field::Session:
      admit([value](const RowContexts::Ids& ids) { return ids.session == value; });
      break;
    case RowFilter::Field::Host:
      admit([value](const RowContexts::Ids& ids) { return ids.host == value; });
      break;
  }
  // Without any context every row is as if it had none.
  const bool no_context_admitted =
      contexts.active() ? admitted_[RowContexts::NO_CONTEXT] != 0 : filter.admits(RowContexts::Ids{});
  // When contexts exist, all rows are admitted exactly when the admitted contexts' row counts add
  // up to the copy's row count.
  every_row_ = contexts.active() ? admitted_rows == rows_ : no_context_admitted;
  // Rows without a context are in no chain: a filter that admits them is searched densely.
  dense_ = every_row_ || no_context_admitted || admitted_rows > rows_ / DENSE_SHARE;
  order_.clear();
  row_starts_.clear();
  view_rows_.clear();
  offsets_.clear();
  bits_.clear();
  text_.clear();
  if (dense_) {
    // When every row is admitted, newest_admitted_row() answers from the entry itself, so the
    // cache is left empty. Otherwise it gets one UNKNOWN slot per entry.
    newest_row_.assign(every_row_ ? 0 : snapshot.size(), UNKNOWN);
  } else if (contexts.active()) {
    newest_row_ = {};
    // A refused lay_out() returns before `ready_` is set, so the next prepare() rebuilds instead
    // of returning early.
    if (!gather() || !lay_out()) return false;
  }
  ready_ = true;
  return true;
}

bool FilteredCopy::gather() {
  const CommandSnapshot& snapshot = *snapshot_;
  const RowContexts& contexts = snapshot.contexts();
  // The chains of the admitted contexts merged into one, newest row first: a text's first
  // row met is its newest admitted one.
  struct Head {
    std::int64_t id;
    std::uint32_t row;
    // std::priority_queue keeps its greatest element on top, so ordering by id puts the newest row
    // of all chains first.
    bool operator<(const Head& other) const { return id < other.id; }
  };
  std::priority_queue<Head> heads;
  for (std::size_t c = 1; c < admitted_.size(); ++c) {
    if (admitted_[c] == 0) continue;
    const std::uint32_t row = contexts.newest_row(static_cast<std::uint32_t>(c));
    if (row != NONE) heads.push({snapshot.id_of_row(row), row});
  }
  // Resized only when the entry count changes. Between prepares the entries hold NONE, because the
  // loop after the merge resets just the entries it touched.
  if (position_of_.size() != snapshot.size()) position_of_.assign(snapshot.size(), NONE);
  std::vector<std::uint32_t> rows;  // admitted rows newest first, each with its position
  std::vector<std::uint32_t> positions;
  while (!heads.empty()) {
    const std::uint32_t row = heads.top().row;
    heads.pop();
    // Replacing the popped row with the next one in its chain keeps one head per chain. For
    // example, chains 9→4 and 7→2 pop as 9, 7, 4, 2.
    if (const std::uint32_t next = contexts.next_row(row); next != NONE) heads.push({snapshot.id_of_row(next), next});
    const std::uint32_t index = contexts.entry_of_row(row);
    // Rows that map to no entry are dropped from the view.
    if (index == NONE) continue;
    // The first time an entry is met is at its newest admitted row, so `order_` lists texts by
    // that row, newest first.
    if (position_of_[index] == NONE) {
      position_of_[index] = static_cast<std::uint32_t>(order_.size());
      order_.push_back(index);
    }
    rows.push_back(row);
    positions.push_back(position_of_[index]);
  }
  for (const std::uint32_t index : order_) position_of_[index] = NONE;
  // Each text's rows together, newest first, in the order of the texts.
  row_starts_.assign(order_.size() + 1, 0);
  for (const std::uint32_t pos : positions) ++row_starts_[pos + 1];
  for (std::size_t pos = 0; pos < order_.size(); ++pos) row_starts_[pos + 1] += row_starts_[pos];
  view_rows_.resize(rows.size());
  std::vector<std::uint32_t> filled(row_starts_.begin(), row_starts_.end() - 1);
  for (std::size_t i = 0; i < rows.size(); ++i) view_rows_[filled[positions[i]]++] = rows[i];
  return true;
}

bool FilteredCopy::lay_out() {
  std::fill(std::begin(byte_counts_), std::end(byte_counts_), 0);
  std::size_t bytes = 0;
  // The +1 reserves the newline written after each text.
  for (const std::uint32_t index : order_) bytes += snapshot_->entry(index).text_size + 1;
  // Offsets are 32-bit, as the copy's own.
  if (bytes > 0xFFFFFFFFu) return false;
  text_.reserve(bytes);
  offsets_.reserve(order_.size());
  bits_.reserve(order_.size());
  for (const std::uint32_t index : order_) {
    offsets_.push_back(static_cast<std::uint32_t>(text_.size()));
    const std::string_view text = snapshot_->text(snapshot_->entry(index));
    bits_.push_back(byte_bits(text));
    text_.insert(text_.end(), text.begin(), text.end());
    // The newline separates texts, so a needle without LF cannot join the end of one text to the
    // start of the next.
    text_.push_back('\n');
  }
  // Byte frequencies of the laid-out copy, passed to scan_texts().
  for (const char c : text_) ++byte_counts_[static_cast<unsigned char>(c)];
  return true;
}

std::uint32_t FilteredCopy::newest_admitted_row(std::uint32_t index) const {
  const CommandSnapshot::Entry& e = snapshot_->entry(index);
  if (every_row_) return e.newest_row;
  // `known` refers to the mutable cache, so the lookup is stored for later calls until the next
  // prepare().
  std::uint32_t& known = newest_row_[index];
  if (known != UNKNOWN) return known;
  // Set before the walk, so an entry with no admitted row caches NONE instead of being walked
  // again.
  known = NONE;
  const RowContexts& contexts = snapshot_->contexts();
  snapshot_->for_each_row_of(e, [&](std::uint32_t row) {
    // Returning true skips a refused row. The first admitted row met is stored, and returning
    // false ends the walk.
    if (admitted_[contexts.context_of_row(row)] == 0) return true;
    known = row;
    return false;
  });
  return known;
}

bool FilteredCopy::admits_newest_row(std::uint32_t index) const {
  if (every_row_) return true;
  const std::uint32_t row = snapshot_->entry(index).newest_row;
  // An entry without any row counts as not admitted.
  return row != NONE && admitted_[snapshot_->contexts().context_of_row(row)] != 0;
}

const std::vector<FilteredCopy::Pick>& FilteredCopy::displaced() const {
  if (displaced_known_) return displaced_;
  // Marked before the loop. prepare() clears the flag and the list, so the result is built once
  // per prepare.
  displaced_known_ = true;
  if (every_row_) return displaced_;
  // Only the texts whose newest row is left out have their rows walked.
  for (std::uint32_t index = 0; index < snapshot_->size(); ++index) {
    if (admits_newest_row(index)) continue;
    const std::uint32_t row = newest_admitted_row(index);
    if (row != NONE) displaced_.push_back({index, snapshot_->id_of_row(row)});
  }
  // Newest first, so fuzzy() can stop once a row is too old to enter its kept set.
  std::sort(displaced_.begin(), displaced_.end(), [](const Pick& a, const Pick& b) { return a.row_id > b.row_id; });
  return displaced_;
}

template <typename Visit>
void FilteredCopy::for_each_admitted(std::string_view needle, bool like, Visit&& visit) const {
  const CommandSnapshot& snapshot = *snapshot_;
  if (dense_) {
    const auto each = [&](std::uint32_t index) {
      const CommandSnapshot::Entry& e = snapshot.entry(index);
      // The entry's newest id bounds its newest admitted row from above, and the snapshot's order
      // keeps these bounds from growing.
      const std::int64_t bound = snapshot.max_id(e);
      const std::uint32_t row = newest_admitted_row(index);
      // An entry with no admitted row is skipped, and the walk goes on.
      if (row == NONE) return true;
      return visit(index, bound, snapshot.id_of_row(row), index);
    };
    if (needle.empty()) {
      snapshot.for_each_newest(each);
    } else {
      snapshot.for_each_containing(needle, like, [&](std::uint32_t index) { return each(index); });
    }
    return;
  }
  const auto at = [&](std::size_t pos) {
    // In sparse mode the first row of a text's slice is its newest admitted row, so the bound and
    // the id are equal and exact.
    const std::int64_t id = snapshot.id_of_row(view_rows_[row_starts_[pos]]);
    return visit(order_[pos], id, id, static_cast<std::uint32_t>(pos));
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
    // A match that runs past the searched part of its text is ignored. For example, with offset 10
    // and a scanned length of 5 the bound is 15, so a 3-byte needle found at 13 ends at 16 and is
    // skipped.
    return start + needle.size() > bound || at(pos);
  });
}

template <typename Visit>
void FilteredCopy::for_each_admitted_row(std::uint32_t index, std::uint32_t slot, std::int64_t stop_below,
                                         Visit&& visit) const {
  const CommandSnapshot& snapshot = *snapshot_;
  if (!dense_) {
    // The slot indexes the text's precomputed slice, which is already newest first and admitted
    // only.
    for (std::uint32_t i = row_starts_[slot]; i < row_starts_[slot + 1]; ++i) {
      if (!visit(snapshot.id_of_row(view_rows_[i]))) return;
    }
    return;
  }
  const RowContexts& contexts = snapshot.contexts();
  snapshot.for_each_row_of(snapshot.entry(index), [&](std::uint32_t row) {
    const std::int64_t id = snapshot.id_of_row(row);
    // Rows older than `stop_below` can no longer enter, so the walk ends.
    if (id < stop_below) return false;
    if (!every_row_ && admitted_[contexts.context_of_row(row)] == 0) return true;
    return visit(id);
  });
}

std::vector<FilteredCopy::Pick> FilteredCopy::newest(std::string_view needle, bool like, std::uint64_t limit,
                                                     EntryCheck check) const {
  std::vector<Pick> found;
  if (limit == 0) return found;
  // The `limit` newest rows met so far; once it is full and older than every row still to
  // come, nothing can get in.
  std::priority_queue<std::int64_t, std::vector<std::int64_t>, std::greater<>> kept;
  for_each_admitted(needle, like, [&](std::uint32_t index, std::int64_t bound, std::int64_t id, std::uint32_t) {
    // `kept` is full and its oldest row is newer than any later text's bound, so no later text can
    // enter.
    if (kept.size() == limit && kept.top() > bound) return false;
    if (!check(index)) return true;
    if (kept.size() == limit) {
      // An older row cannot displace anything when the heap is full.
      if (id < kept.top()) return true;
      kept.pop();
    }
    kept.push(id);
    // Ids that later drop out of `kept` stay in `found`. The sort and trim below remove them. For
    // example, with limit 2 and ids 9, 7, 8, `found` becomes [9, 8, 7] and is cut to [9, 8].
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
                                                                   std::uint64_t limit, EntryCheck check,
                                                                   bool& probe_held) const {
  // The longest token narrows the texts to tokenize the most.
  const std::string& probe = *std::max_element(
      query_tokens.begin(), query_tokens.end(),
      [](const std::string& a, const std::string& b) { return a.size() < b.size(); });

  probe_held = false;
  TokenCandidates candidates;
  std::vector<std::string> tokens;
  for_each_admitted(probe, false, [&](std::uint32_t index, std::int64_t bound, std::int64_t id, std::uint32_t slot) {
    // `open_to` false means the candidate set cannot take rows as old as this bound, and since
    // bounds only fall, the scan stops.
    if (!candidates.open_to(bound)) return false;  // older texts cannot get in
    if (!check(index)) return true;
    // Set once any text that passes the check holds the probe, even if its other tokens then fail.
    probe_held = true;
    tokenize_command(snapshot_->text(snapshot_->entry(index)), tokens);
    if (!every_token_prefixes(query_tokens, tokens)) return true;
    candidates.add_text(index, id, score_command(query_tokens, tokens));
    // The text's admitted rows are added newest first, down to the point where the candidates stop
    // accepting older rows.
    for_each_admitted_row(index, slot, candidates.stop_below(),
                          [&](std::int64_t row_id) { return candidates.add_row(row_id); });
    return true;
  });
  if (candidates.empty()) return std::nullopt;
  std::vector<Pick> picks;
  for (const auto& [index, id] : candidates.ranked(limit)) picks.push_back({index, id});
  return picks;
}

std::vector<FilteredCopy::Pick> FilteredCopy::fuzzy(FuzzyMatcher& matcher, std::uint64_t limit,
                                                   EntryCheck check) const {
  std::vector<Pick> found;
  if (limit == 0) return found;
  const CommandSnapshot& snapshot = *snapshot_;
  struct Hit {
    FuzzyRank rank;
    std::int64_t id;
    std::uint32_t index;
  };
  // The `limit` best hits, the worst on top: lower rank, then older.
  const auto better = [](const Hit& a, const Hit& b) { return a.rank != b.rank ? a.rank > b.rank : a.id > b.id; };
  // With `better` as the comparator, the top of the queue is the element no other is worse than,
  // which is the worst kept hit.
  std::priority_queue<Hit, std::vector<Hit>, decltype(better)> kept(better);
  const FuzzyRank best = matcher.best_possible();
  const std::uint64_t required = matcher.required_bits();
  // Texts come in falling order of `bound`, each at most its own. Returns false to stop.
  const auto offer = [&](std::uint32_t index, std::int64_t bound, std::int64_t id, std::string_view lowered) {
    const bool full = kept.size() == limit;
    // Even a hit of the best possible rank loses the id tie to the top once the bounds drop below
    // its id.
    if (full && kept.top().rank == best && kept.top().id > bound) return false;  // none later can get in
    FuzzyRank bar;
    const FuzzyRank* bar_at = nullptr;
    if (full) {
      bar = kept.top().rank;
      // A text of the worst kept rank still gets in when it ran later, which only one whose
      // bound is newer than that entry's row can have: the bar is one below then.
      if (bound <= kept.top().id) {
        bar_at = &bar;
      } else if (bar.score > INT32_MIN) {
        --bar.score;
        bar_at = &bar;
      }
    }
    FuzzyRank rank;
    if (matcher.rank_above(lowered, snapshot.original(snapshot.entry(index)), bar_at, rank) !=
        FuzzyMatcher::Outcome::Matched) {
      return true;
    }
    if (!check(index)) return true;
    const Hit hit{rank, id, index};
    if (full) {
      // Ties in rank go to the newer row, so an equal rank with an older id stays out.
      if (!better(hit, kept.top())) return true;
      kept.pop();
    }
    kept.push(hit);
    return true;
  };
  if (dense_) {
    for (const Pick& pick : displaced()) {
      const CommandSnapshot::Entry& e = snapshot.entry(pick.index);
      const std::string_view lowered = snapshot.text(e);
      // Texts lacking a byte class that the pattern requires cannot match and are skipped before
      // ranking.
      if ((byte_bits(lowered) & required) != required) continue;
      if (!offer(pick.index, pick.row_id, pick.row_id, lowered)) break;
    }
  } else {
    for (std::size_t pos = 0; pos < order_.size(); ++pos) {
      if ((bits_[pos] & required) != required) continue;
      const std::int64_t id = snapshot.id_of_row(view_rows_[row_starts_[pos]]);
      const std::size_t end = pos + 1 < offsets_.size() ? offsets_[pos + 1] : text_.size();
      // The end offset minus one drops the separating newline, so the matcher sees only the text.
      if (!offer(order_[pos], id, id, std::string_view(text_.data() + offsets_[pos], end - offsets_[pos] - 1))) break;
    }
  }
  found.resize(kept.size());
  // Popping yields the worst hit first, and filling from the back leaves `found` best first.
  for (std::size_t i = found.size(); i > 0; --i) {
    found[i - 1] = {kept.top().index, kept.top().id};
    kept.pop();
  }
  return found;
}

std::size_t FilteredCopy::memory_bytes() const {
  // `admitted_` and `text_` hold one-byte elements, so their capacities count as bytes directly.
  // The fixed `byte_counts_` array is not included.
  return admitted_.capacity() +
         (newest_row_.capacity() + order_.capacity() + row_starts_.capacity() + view_rows_.capacity() +
          position_of_.capacity() + offsets_.capacity()) *
             sizeof(std::uint32_t) +
         bits_.capacity() * sizeof(std::uint64_t) + displaced_.capacity() * sizeof(Pick) + text_.capacity();
}

}  // namespace quendrel
