#include "search/fuzzy_ranking.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <queue>
#include <utility>

namespace quendrel {

FuzzyRanking::~FuzzyRanking() = default;

void FuzzyRanking::forget() {
  scans_.clear();
  snapshot_ = nullptr;
}

FuzzyRanking::Hit::Hit(std::uint32_t position, const FuzzyRank& rank, bool ranked) : position_(position) {
  constexpr std::int32_t MAX_SCORE = (1 << 23) - 1;
  if (rank.exact_terms < 0 || rank.exact_terms > 127 || rank.score < -MAX_SCORE || rank.score > MAX_SCORE) {
    packed_ = NO_BOUND;  // out of the packed range: known only to rank below everything
    return;
  }
  packed_ = (ranked ? RANKED : 0) | static_cast<std::uint32_t>(rank.exact_terms) << 24 |
            (static_cast<std::uint32_t>(rank.score) & 0xFFFFFFu);
}

FuzzyRank FuzzyRanking::Hit::rank() const {
  if (packed_ == NO_BOUND) return FuzzyRank{INT32_MAX, INT32_MAX};
  const auto score = static_cast<std::int32_t>(packed_ << 8) >> 8;  // sign-extended from 24 bits
  return FuzzyRank{static_cast<std::int32_t>((packed_ >> 24) & 0x7F), score};
}

void FuzzyRanking::BestHits::offer(const Hit& hit) {
  if (heap_.size() < limit_) {
    heap_.push(hit);
  } else if (limit_ > 0 && Worse{}(hit, heap_.top())) {
    heap_.pop();
    heap_.push(hit);
  }
  if (heap_.size() == limit_ && limit_ > 0) bar_ = heap_.top().rank();
}

bool FuzzyRanking::BestHits::settled(const FuzzyRank& best) const {
  return heap_.size() == limit_ && (limit_ == 0 || bar_ >= best);
}

std::vector<FuzzyRanking::Hit> FuzzyRanking::BestHits::take() {
  std::vector<Hit> out;
  out.reserve(heap_.size());
  while (!heap_.empty()) {
    out.push_back(heap_.top());
    heap_.pop();
  }
  std::reverse(out.begin(), out.end());
  return out;
}

FuzzyRanking::Helper::~Helper() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void FuzzyRanking::Helper::start(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    task_ = std::move(task);
    busy_ = true;
  }
  if (!thread_.joinable()) thread_ = std::thread(&Helper::loop, this);
  cv_.notify_all();
}

void FuzzyRanking::Helper::wait() {
  std::unique_lock lock(mutex_);
  cv_.wait(lock, [this] { return !busy_; });
}

void FuzzyRanking::Helper::loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    cv_.wait(lock, [this] { return quit_ || busy_; });
    if (quit_) return;
    std::function<void()> task = std::move(task_);
    lock.unlock();
    task();
    lock.lock();
    busy_ = false;
    cv_.notify_all();
  }
}

const FuzzyRanking::Scan* FuzzyRanking::base_for(const FuzzyPattern& pattern, std::size_t positions) const {
  const Scan* base = nullptr;
  std::size_t base_cost = positions;  // a scan of every position from the start
  for (const Scan& scan : scans_) {
    const std::size_t cost = scan.hits.size() + (positions - scan.scanned);
    if (cost < base_cost && narrows(pattern, scan.pattern)) {
      base = &scan;
      base_cost = cost;
    }
  }
  return base;
}

FuzzyMatcher::Outcome FuzzyRanking::rank_at(const CommandSnapshot& snapshot, FuzzyMatcher& matcher,
                                            std::size_t position, std::uint32_t index, std::string_view lowered,
                                            const FuzzyRank* bar, FuzzyRank& rank) {
  // The quick path reads a whole window from the text's start: the copy's texts lie in one
  // buffer, readable up to its end. Whether the text holds a NUL (or the byte that shares its
  // bit), a byte beyond ASCII or capitals, its summary tells without a look at its entry.
  static const std::uint64_t GENERAL = byte_bit(0) | byte_bit(0x80);
  const std::uint64_t bits = snapshot.bits_at(position);
  if (matcher.quick() && lowered.size() <= FuzzyMatcher::QUICK_BYTES && (bits & GENERAL) == 0 &&
      snapshot.texts_end() - lowered.data() >= static_cast<std::ptrdiff_t>(FuzzyMatcher::QUICK_BYTES)) {
    const bool capitals = (bits & CAPITALS_BIT) != 0;
    const std::optional<FuzzyRank> bound = matcher.quick_bound(lowered, capitals);
    if (!bound) return FuzzyMatcher::Outcome::NotMatched;
    if (bar != nullptr && *bound <= *bar) {
      rank = *bound;
      return FuzzyMatcher::Outcome::Below;
    }
    if (!capitals) {  // else the bonuses of its capitals are the general path's to weigh
      const std::optional<FuzzyRank> exact = matcher.quick_rank(lowered);
      if (!exact) return FuzzyMatcher::Outcome::NotMatched;
      rank = *exact;
      return bar != nullptr && rank <= *bar ? FuzzyMatcher::Outcome::Below : FuzzyMatcher::Outcome::Matched;
    }
  }
  const CommandSnapshot::Entry& e = snapshot.entry(index);
  return matcher.rank_above(lowered, snapshot.original(e), bar, rank, snapshot.texts_end());
}

std::optional<FuzzyRank> FuzzyRanking::floor_from(const CommandSnapshot& snapshot, const Scan& base,
                                                   std::size_t limit, const EntryFilter& filter,
                                                   FuzzyMatcher& matcher) {
  // The hits the query before ranked best (their ranks bound what they can rank now), the
  // newer first among equals.
  const std::size_t wanted = 2 * limit;
  const auto better = [](const Hit& a, const Hit& b) {
    const FuzzyRank ra = a.rank();
    const FuzzyRank rb = b.rank();
    return ra != rb ? ra > rb : a.position() < b.position();
  };
  std::priority_queue<Hit, std::vector<Hit>, decltype(better)> best(better);  // the worst on top
  for (const Hit& hit : base.hits) {
    if (best.size() < wanted) {
      best.push(hit);
    } else if (better(hit, best.top())) {
      best.pop();
      best.push(hit);
    }
  }
  std::vector<FuzzyRank> ranks;
  for (; !best.empty(); best.pop()) {
    const std::size_t position = best.top().position();
    const std::uint32_t index = snapshot.index_at(position);
    FuzzyRank rank;
    if (rank_at(snapshot, matcher, position, index, snapshot.text_at(position), nullptr, rank) ==
            FuzzyMatcher::Outcome::Matched &&
        filter.admits(index)) {
      ranks.push_back(rank);
    }
  }
  if (ranks.size() < limit || limit == 0) return std::nullopt;
  std::nth_element(ranks.begin(), ranks.begin() + static_cast<std::ptrdiff_t>(limit - 1), ranks.end(),
                   std::greater<>());
  return ranks[limit - 1];
}

void FuzzyRanking::scan_part(const CommandSnapshot& snapshot, const Scan& scan, const Scan* base,
                             const std::optional<FuzzyRank>& growth, const std::optional<FuzzyRank>& floor,
                             Range range, const EntryFilter& filter, FuzzyMatcher& matcher, Part& part) {
  if (part.stopped) return;
  const FuzzyRank best = matcher.best_possible();
  // A text ranked below the floor is kept out as one below the list's worst entry is.
  const std::optional<FuzzyRank> under_floor =
      floor && floor->score > INT32_MIN ? std::optional<FuzzyRank>(FuzzyRank{floor->exact_terms, floor->score - 1})
                                        : std::nullopt;
  const auto bar_of = [&]() -> const FuzzyRank* {
    const FuzzyRank* bar = part.top.bar();
    if (under_floor && (bar == nullptr || *bar < *under_floor)) return &*under_floor;
    return bar;
  };
  std::size_t position = 0;
  // Takes the hit at `position`; false to stop the scan.
  const auto take = [&](std::uint32_t index, const FuzzyRank& rank, bool ranked) {
    const Hit hit(static_cast<std::uint32_t>(position), rank, ranked);
    part.hits.push_back(hit);
    if (hit.ranked() && part.top.takes(rank) && filter.admits(index)) part.top.offer(hit);
    if (!part.top.settled(best)) return true;
    part.stopped = true;
    part.stopped_at = position + 1;
    return false;
  };
  // Ranks the text at `position` unless it cannot pass the worst of a full list.
  const auto match = [&](std::uint32_t index, std::string_view lowered) {
    FuzzyRank rank;
    switch (rank_at(snapshot, matcher, position, index, lowered, bar_of(), rank)) {
      case FuzzyMatcher::Outcome::Matched: return take(index, rank, true);
      case FuzzyMatcher::Outcome::Below: return take(index, rank, false);
      case FuzzyMatcher::Outcome::NotMatched: break;
    }
    return true;
  };
  const std::uint64_t bits = matcher.required_bits();
  const bool same = base != nullptr && base->pattern == scan.pattern;
  for (std::size_t h = range.first_hit; h < range.end_hit; ++h) {
    const Hit& hit = base->hits[h];
    position = hit.position();
    const std::uint32_t index = snapshot.index_at(position);
    if (same && hit.ranked()) {
      if (!take(index, hit.rank(), true)) return;
      continue;
    }
    if ((snapshot.bits_at(position) & bits) != bits) continue;
    // What the text could rank at most, from what it ranked (or could) for the query this
    // one grew from: when that cannot pass the list, the text is not looked at.
    if (growth) {
      const FuzzyRank* bar = bar_of();
      const FuzzyRank was = hit.rank();
      const FuzzyRank most{was.exact_terms + growth->exact_terms, was.score + growth->score};
      if (bar != nullptr && most <= *bar) {
        if (!take(index, most, false)) return;
        continue;
      }
    }
    if (!match(index, snapshot.text_at(position))) return;
  }
  snapshot.for_each_position(range.from, range.to, bits,
                             [&](std::size_t at, std::uint32_t index, std::string_view lowered) {
                               position = at;
                               return match(index, lowered);
                             });
}

std::vector<std::uint32_t> FuzzyRanking::rank(const CommandSnapshot& snapshot, std::string_view query,
                                              std::size_t limit, const EntryFilter& filter) {
  if (&snapshot != snapshot_ || snapshot.version() != version_) {
    scans_.clear();
    snapshot_ = &snapshot;
    version_ = snapshot.version();
  }
  const std::size_t positions = snapshot.position_count();
  // The same query again (a Backspace back to it): the same answer.
  for (auto it = scans_.begin(); it != scans_.end(); ++it) {
    if (it->query == query && it->limit == limit && it->filter_revision == filter.revision()) {
      std::rotate(it, it + 1, scans_.end());  // now the newest
      last_matched_ = scans_.back().hits.size();
      return scans_.back().answer;
    }
  }
  Scan scan;
  scan.query = std::string(query);
  scan.pattern = parse_fuzzy_pattern(query);
  FuzzyMatcher matcher(scan.pattern);
  const Scan* base = base_for(scan.pattern, positions);
  const std::optional<FuzzyRank> growth = base != nullptr ? rank_growth(base->pattern, scan.pattern) : std::nullopt;
  // Narrowing many hits: a floor first, so that the list's worst entry starts high.
  const std::optional<FuzzyRank> floor = growth && base->hits.size() >= floor_min_hits_ && !(base->pattern == scan.pattern)
                                             ? floor_from(snapshot, *base, limit, filter, matcher)
                                             : std::nullopt;

  // The work in position order: the hits of the scan this one narrows, then the positions
  // that scan did not reach. A first stretch alone, as most queries stop early; what is left
  // of a long scan in two halves, the second on the helper thread.
  const std::size_t hit_count = base != nullptr ? base->hits.size() : 0;
  const std::size_t from = base != nullptr ? base->scanned : 0;
  Part part{{}, BestHits(limit), false, 0};
  Range first{0, std::min(hit_count, first_stretch_), from, from};
  if (first.end_hit == hit_count) {
    first.to = std::min(positions, from + (first_stretch_ - first.end_hit) * RAW_PER_UNIT);
  }
  scan_part(snapshot, scan, base, growth, floor, first, filter, matcher, part);

  const Range rest{first.end_hit, hit_count, first.to, positions};
  const std::size_t hits_left = rest.end_hit - rest.first_hit;
  const std::size_t left = hits_left + (rest.to - rest.from) / RAW_PER_UNIT;
  if (!part.stopped && left >= min_shared_) {
    // Split at half the work: within the hits when they are most of it.
    const std::size_t half = left / 2;
    Range mine = rest;
    Range theirs = rest;
    if (half < hits_left) {
      mine.end_hit = rest.first_hit + half;
      mine.to = rest.from;
      theirs.first_hit = mine.end_hit;
    } else {
      mine.to = rest.from + (half - hits_left) * RAW_PER_UNIT;
      theirs.first_hit = theirs.end_hit;
      theirs.from = mine.to;
    }
    const std::size_t theirs_first =
        theirs.first_hit < theirs.end_hit ? base->hits[theirs.first_hit].position() : theirs.from;
    // The helper starts from the list as it is: its worst entry already keeps most texts out.
    Part shared{{}, part.top, false, 0};
    helper_.start([&, theirs] {
      FuzzyMatcher own(scan.pattern);
      scan_part(snapshot, scan, base, growth, floor, theirs, filter, own, shared);
    });
    scan_part(snapshot, scan, base, growth, floor, mine, filter, matcher, part);
    helper_.wait();
    if (!part.stopped) {
      // The helper's positions all come after this thread's.
      part.hits.insert(part.hits.end(), shared.hits.begin(), shared.hits.end());
      for (const Hit& hit : shared.top.take()) {
        if (hit.position() >= theirs_first) part.top.offer(hit);
      }
      part.stopped = shared.stopped;
      part.stopped_at = shared.stopped_at;
    }
  } else {
    scan_part(snapshot, scan, base, growth, floor, rest, filter, matcher, part);
  }
  last_matched_ = part.hits.size();
  scan.hits = std::move(part.hits);
  scan.scanned = part.stopped ? part.stopped_at : positions;

  for (const Hit& hit : part.top.take()) scan.answer.push_back(snapshot.index_at(hit.position()));
  scan.limit = limit;
  scan.filter_revision = filter.revision();

  // Remembered as the newest; the same query again replaces its older scan, and the oldest
  // go while there are too many or they hold too much.
  std::erase_if(scans_, [&](const Scan& s) { return s.query == scan.query; });
  scans_.push_back(std::move(scan));
  std::size_t held = 0;
  for (const Scan& s : scans_) held += s.hits.size();
  while (scans_.size() > 1 && (scans_.size() > MAX_SCANS || held > MAX_REMEMBERED_HITS)) {
    held -= scans_.front().hits.size();
    scans_.erase(scans_.begin());
  }
  return scans_.back().answer;
}

}  // namespace quendrel
