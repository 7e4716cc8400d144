#include "search/fuzzy_ranking.h"

#include <algorithm>
#include <queue>
#include <utility>

namespace quendrel {
namespace {

// Orders hits best first: higher rank, then the newer (lower position).
struct Better {
  template <typename H>
  bool operator()(const H& a, const H& b) const {
    return a.rank != b.rank ? a.rank > b.rank : a.position < b.position;
  }
};

// The `limit` best hits seen, the worst of them on top.
template <typename H>
class BestHits {
 public:
  explicit BestHits(std::size_t limit) : limit_(limit) {}

  void offer(const H& hit) {
    if (heap_.size() < limit_) {
      heap_.push(hit);
    } else if (limit_ > 0 && Better{}(hit, heap_.top())) {
      heap_.pop();
      heap_.push(hit);
    }
  }
  // Whether no later (older) hit can get in: the list is full of hits of rank `best`.
  bool settled(const FuzzyRank& best) const {
    return heap_.size() == limit_ && (limit_ == 0 || heap_.top().rank >= best);
  }
  std::vector<H> take() {
    std::vector<H> out;
    out.reserve(heap_.size());
    while (!heap_.empty()) {
      out.push_back(heap_.top());
      heap_.pop();
    }
    std::reverse(out.begin(), out.end());
    return out;
  }

 private:
  std::size_t limit_;
  std::priority_queue<H, std::vector<H>, Better> heap_;
};

}  // namespace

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

std::vector<std::uint32_t> FuzzyRanking::rank(const CommandSnapshot& snapshot, std::string_view query,
                                              std::size_t limit, const EntryFilter& filter) {
  if (&snapshot != snapshot_ || snapshot.version() != version_) {
    scans_.clear();
    snapshot_ = &snapshot;
    version_ = snapshot.version();
  }
  const std::size_t positions = snapshot.position_count();
  Scan scan;
  scan.query = std::string(query);
  scan.pattern = parse_fuzzy_pattern(query);
  FuzzyMatcher matcher(scan.pattern);
  const FuzzyRank best = matcher.best_possible();
  BestHits<Hit> top(limit);
  last_matched_ = 0;

  const auto consider = [&](std::uint32_t position, std::uint32_t index, const FuzzyRank& rank) {
    scan.hits.push_back({position, rank});
    if (filter.admits(index)) top.offer({position, rank});
    return !top.settled(best);
  };
  // A text at `position` that passed the cheap tests: ranked in full.
  const auto match = [&](std::uint32_t position, std::uint32_t index) {
    ++last_matched_;
    const std::optional<FuzzyRank> rank = matcher.rank(snapshot.original(snapshot.entry(index)));
    return !rank || consider(position, index, *rank);
  };

  const Scan* base = base_for(scan.pattern, positions);
  std::size_t from = 0;
  bool stopped = false;
  if (base != nullptr) {
    const bool same = base->pattern == scan.pattern;
    for (const Hit& hit : base->hits) {
      const std::uint32_t index = snapshot.index_at(hit.position);
      const bool go_on =
          same ? consider(hit.position, index, hit.rank)
               : (snapshot.bits_at(hit.position) & matcher.required_bits()) != matcher.required_bits() ||
                     !matcher.may_match(snapshot.text_at(hit.position)) || match(hit.position, index);
      if (!go_on) {
        scan.scanned = hit.position + std::size_t{1};
        stopped = true;
        break;
      }
    }
    from = base->scanned;
  }
  if (!stopped) {
    scan.scanned = positions;
    snapshot.for_each_position(from, positions, matcher.required_bits(),
                               [&](std::size_t position, std::uint32_t index, std::string_view lowered) {
                                 if (!matcher.may_match(lowered)) return true;
                                 if (match(static_cast<std::uint32_t>(position), index)) return true;
                                 scan.scanned = position + 1;
                                 return false;
                               });
  }

  std::vector<std::uint32_t> ranked;
  for (const Hit& hit : top.take()) ranked.push_back(snapshot.index_at(hit.position));

  // Remembered as the newest; the same query again replaces its older scan.
  std::erase_if(scans_, [&](const Scan& s) { return s.query == scan.query; });
  if (scans_.size() == MAX_SCANS) scans_.erase(scans_.begin());
  scans_.push_back(std::move(scan));
  return ranked;
}

}  // namespace quendrel
