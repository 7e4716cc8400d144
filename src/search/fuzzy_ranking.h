// The fuzzy search over the in-memory copy of the history: every text that matches the
// pattern, best rank first, newest first among equal ranks, at most a limit of them.
//
// It remembers, for the last few queries, which positions of the copy matched and how well,
// so that a query that only narrows one of them (a keystroke added to it, or the same query
// again after a Backspace) looks at those texts alone. A scan stops early once `limit`
// texts reach the best rank any text could have: no older text can pass them. Once the list
// is full, a text whose bound cannot pass its worst entry is not ranked exactly. What is left
// of a long scan after a first stretch is shared with a helper thread.
//
// Not thread-safe: one searching thread (the helper thread is its own and only reads the copy
// while rank() runs).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <queue>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "search/command_snapshot.h"
#include "search/entry_filter.h"
#include "search/fuzzy_match.h"
#include "search/fuzzy_pattern.h"

namespace quendrel {

class FuzzyRanking {
 public:
  // `first_stretch` and `min_shared`: units of work (a hit re-ranked, or RAW_PER_UNIT
  // positions looked at) done alone before anything is shared, and the least that is worth
  // sharing with the helper thread. `floor_min_hits`: hits of the query before from which a
  // scan narrowing them first ranks the best of them again, for a floor under the list.
  // Tests lower them to share and to floor on small histories.
  explicit FuzzyRanking(std::size_t first_stretch = FIRST_STRETCH_UNITS, std::size_t min_shared = MIN_SHARED_UNITS,
                        std::size_t floor_min_hits = FLOOR_MIN_HITS)
      : first_stretch_(first_stretch), min_shared_(min_shared), floor_min_hits_(floor_min_hits) {}
  ~FuzzyRanking();
  FuzzyRanking(const FuzzyRanking&) = delete;
  FuzzyRanking& operator=(const FuzzyRanking&) = delete;

  // Indices of entries of `snapshot` that `filter` admits, best first. Forgets what it knew
  // when the snapshot is another one or has changed since the last call.
  std::vector<std::uint32_t> rank(const CommandSnapshot& snapshot, std::string_view query,
                                  std::size_t limit, const EntryFilter& filter);

  // Drops what was learnt about the copy (before it goes away).
  void forget();

  // Texts found to match by the last rank() call, for the benchmark's and the tests' eyes.
  std::size_t last_matched() const { return last_matched_; }

  // Positions looked at for the cost of one hit re-ranked: most positions fail the byte
  // summary at once.
  static constexpr std::size_t RAW_PER_UNIT = 4;
  static constexpr std::size_t FIRST_STRETCH_UNITS = 8192;
  static constexpr std::size_t MIN_SHARED_UNITS = 16384;
  static constexpr std::size_t FLOOR_MIN_HITS = 4096;

 private:
  // A position and its rank in 8 bytes: the scans remembered hold hundreds of thousands.
  class Hit {
   public:
    // `ranked`: else the text may match but was kept out of a full list by `rank`, a rank
    // that its own does not pass.
    Hit(std::uint32_t position, const FuzzyRank& rank, bool ranked);
    std::uint32_t position() const { return position_; }
    bool ranked() const { return (packed_ & RANKED) != 0; }
    FuzzyRank rank() const;

   private:
    static constexpr std::uint32_t RANKED = 1u << 31;
    static constexpr std::uint32_t NO_BOUND = 0x7F000000u;  // a rank above every other
    std::uint32_t position_;
    std::uint32_t packed_;  // ranked, 7 bits of exact terms, 24 bits of score
  };
  // The `limit` best hits seen, the worst on top; among equal ranks the newer is better.
  class BestHits {
   public:
    explicit BestHits(std::size_t limit) : limit_(limit) {}
    // Whether `hit`, older than every hit held, gets in.
    bool takes(const FuzzyRank& rank) const { return heap_.size() < limit_ || (limit_ > 0 && rank > bar_); }
    void offer(const Hit& hit);
    // The rank a text older than every hit held must pass to get in; null while not full.
    const FuzzyRank* bar() const { return heap_.size() == limit_ && limit_ > 0 ? &bar_ : nullptr; }
    // Whether no older hit can get in: the list is full of hits of rank `best`.
    bool settled(const FuzzyRank& best) const;
    std::vector<Hit> take();

   private:
    struct Worse {
      bool operator()(const Hit& a, const Hit& b) const {
        const FuzzyRank ra = a.rank();
        const FuzzyRank rb = b.rank();
        return ra != rb ? ra > rb : a.position() < b.position();
      }
    };
    std::size_t limit_;
    std::priority_queue<Hit, std::vector<Hit>, Worse> heap_;
    FuzzyRank bar_;  // the worst hit's rank, once full
  };
  // What one query found: the positions below `scanned` that match (and a few kept out by a
  // bound that may not), in order.
  struct Scan {
    std::string query;
    FuzzyPattern pattern;
    std::vector<Hit> hits;
    std::size_t scanned = 0;
    // The answer given, for the same query asked again with the same limit and filter.
    std::vector<std::uint32_t> answer;
    std::size_t limit = 0;
    std::uint64_t filter_revision = 0;
  };
  // A stretch of work in position order: hits [first_hit, end_hit) of the scan narrowed,
  // then positions [from, to).
  struct Range {
    std::size_t first_hit = 0;
    std::size_t end_hit = 0;
    std::size_t from = 0;
    std::size_t to = 0;
  };
  // The result of scanning stretches in order. Each thread writes its own, on cache lines of
  // its own: two side by side would pass a line between them on every hit.
  struct alignas(64) Part {
    std::vector<Hit> hits;
    BestHits top{0};
    bool stopped = false;
    std::size_t stopped_at = 0;  // the positions below it were decided
  };
  // The helper thread: runs one task at a time for the searching thread.
  class Helper {
   public:
    ~Helper();
    void start(std::function<void()> task);
    void wait();

   private:
    void loop();
    std::mutex mutex_;
    std::condition_variable cv_;
    std::function<void()> task_;
    bool busy_ = false;
    bool quit_ = false;
    std::thread thread_;  // started with the first task; last, joined first
  };

  static constexpr std::size_t MAX_SCANS = 16;
  // Hits the remembered scans hold at most together (8 bytes each); the newest is always kept.
  static constexpr std::size_t MAX_REMEMBERED_HITS = std::size_t{1} << 20;

  const Scan* base_for(const FuzzyPattern& pattern, std::size_t positions) const;
  // The rank of the text at `position` (entry `index`) as rank_above() gives it, on the
  // matcher's quick path for a short ASCII text: its quick bound first, the text ranked
  // exactly only when that passes `bar`.
  static FuzzyMatcher::Outcome rank_at(const CommandSnapshot& snapshot, FuzzyMatcher& matcher, std::size_t position,
                                       std::uint32_t index, std::string_view lowered, const FuzzyRank* bar,
                                       FuzzyRank& rank);
  // A rank that the list's worst entry will reach at least: the `limit`-th best of the texts
  // that ranked best for `base`, ranked now. Nothing when too few of them match.
  static std::optional<FuzzyRank> floor_from(const CommandSnapshot& snapshot, const Scan& base, std::size_t limit,
                                             const EntryFilter& filter, FuzzyMatcher& matcher);
  static void scan_part(const CommandSnapshot& snapshot, const Scan& scan, const Scan* base,
                        const std::optional<FuzzyRank>& growth, const std::optional<FuzzyRank>& floor,
                        Range range, const EntryFilter& filter, FuzzyMatcher& matcher, Part& part);

  std::size_t first_stretch_;
  std::size_t min_shared_;
  std::size_t floor_min_hits_;
  std::vector<Scan> scans_;  // oldest first
  const CommandSnapshot* snapshot_ = nullptr;
  std::uint64_t version_ = 0;
  std::size_t last_matched_ = 0;
  Helper helper_;
};

}  // namespace quendrel
