// How well a command matches a fuzzy pattern, and which of its characters matched.
//
// A term found as written (a substring, or the place its kind names) takes its best such
// place; a plain term that is not takes the best way of placing its characters in order
// (consecutive characters, the starts of words and short gaps count: see fuzzy_text.h).
// The rank compares first how many terms were found as written, so that a command holding
// the query as it was typed never ranks below one that holds it only scattered, then the
// summed score. Only the bytes before a command's first NUL are matched, as the substring
// search does.
//
// A FuzzyMatcher keeps scratch space: one per thread.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "search/byte_range.h"
#include "search/fuzzy_pattern.h"

namespace quendrel {

struct FuzzyRank {
  std::int32_t exact_terms = 0;
  std::int32_t score = 0;

  auto operator<=>(const FuzzyRank&) const = default;
};

// The bit of a byte of a lower-cased text in a 64-bit summary of the bytes the text holds:
// one per letter and digit, shared ones for punctuation, one for every byte beyond ASCII.
std::uint64_t byte_bit(unsigned char lowered);

// The summary of `lowered` (bytes lower-cased as CommandSnapshot keeps them).
std::uint64_t byte_bits(std::string_view lowered);

// A bit that no byte has, which a summary may hold to tell that the text as stored holds
// capitals (its lower-cased copy is then not the text itself).
inline constexpr std::uint64_t CAPITALS_BIT = std::uint64_t{1} << 62;

// How far a text's rank for `to` can lie above its rank for `from` when `to` is `from` typed
// further: characters added to its last term (a plain term, a substring or a prefix), terms
// added after it. Nothing when `to` is not such a query.
std::optional<FuzzyRank> rank_growth(const FuzzyPattern& from, const FuzzyPattern& to);

class FuzzyMatcher {
 public:
  explicit FuzzyMatcher(const FuzzyPattern& pattern);

  // No rank is above this one: every term found as written, each at its best place.
  FuzzyRank best_possible() const { return best_possible_; }

  // The byte bits that a command's summary must hold to match.
  std::uint64_t required_bits() const { return required_bits_; }

  // Whether the lower-cased copy of a command can match: false only when it cannot. Cheaper
  // than rank(), for scanning every command.
  bool may_match(std::string_view lowered) const;

  // The rank of `text`, or nothing when it does not match.
  std::optional<FuzzyRank> rank(std::string_view text);

  // The same for a text whose lower-cased copy (ASCII letters lowered, as CommandSnapshot
  // keeps texts) is at hand: the common case, ASCII only, is ranked from that copy.
  std::optional<FuzzyRank> rank_lowered(std::string_view lowered, std::string_view text);

  // The same again, for a scan that keeps only the texts that rank above `bar` (when given):
  // Below when the text matches but cannot, which is often told without placing its terms
  // exactly; `rank` is then a rank the text's does not pass (itself, or a bound of it).
  // `readable_end`, when given: where the memory readable from `lowered` on ends (it may go
  // on past the text), so that its bytes are looked at without a copy.
  enum class Outcome { Matched, Below, NotMatched };
  Outcome rank_above(std::string_view lowered, std::string_view text, const FuzzyRank* bar, FuzzyRank& rank,
                     const char* readable_end = nullptr);

  // Whether quick_bound() can bound a short ASCII command for this pattern (all its terms
  // ASCII and case-insensitive, and few distinct bytes among them).
  bool quick() const { return quick_; }

  // A rank that a command's does not pass, or nothing when it cannot match; far cheaper than
  // rank_above(), from the masks of the bytes the terms look for: a term found as written is
  // bounded by its best score at a word start or inside a word, a scattered one by each
  // character at its best place, after a gap from the nearest place of its predecessor.
  // `capitals`: whether the command as stored holds upper-case letters. REQUIRES: quick(),
  // `lowered` at most QUICK_BYTES bytes, ASCII without NUL, and QUICK_BYTES bytes readable
  // from its start.
  std::optional<FuzzyRank> quick_bound(std::string_view lowered, bool capitals) const;
  static constexpr std::size_t QUICK_BYTES = 128;

  // The rank of a command as rank() gives it, for one that quick_bound() can bound and that
  // holds no capitals; nothing when it does not match. REQUIRES: as for quick_bound().
  std::optional<FuzzyRank> quick_rank(std::string_view lowered) const;

  // The bytes of `text` that its rank came from, sorted and disjoint; empty when it does not
  // match. Commands longer than MAX_RANGES_CHARS characters are matched on their beginning only.
  std::vector<ByteRange> ranges(std::string_view text);
  static constexpr std::size_t MAX_RANGES_CHARS = 4096;

 private:
  struct Term {
    FuzzyTerm term;
    std::vector<std::uint64_t> ascii_masks;  // per ASCII character: the term positions holding it
    bool use_masks = false;                  // at most 64 characters
    std::vector<std::uint8_t> slots;           // for rank_ascii: per term position, its byte's mask
    std::vector<std::uint8_t> distinct_slots;  // and each of those once
    // For quick_bound: per term position, its character's kind; and the best score found as
    // written starting at a word start, and starting inside a word (with a camel bonus or none).
    std::vector<std::uint8_t> kinds;
    int best_at_start = 0;
    int best_inside_camel = 0;
    int best_inside_plain = 0;
  };
  // A byte rank_ascii looks for, in the lower-cased text or in the text as stored.
  struct AsciiSlot {
    char c;
    bool original;
  };
  struct Placement {
    bool found = false;
    int score = 0;
    std::size_t start = 0;  // of the best place found as written
  };

  enum class AsciiRank { Matched, Below, NotMatched, NotAscii };
  // quick_bound(), or with EXACT quick_rank().
  template <typename Mask, bool EXACT>
  std::optional<FuzzyRank> quick_in(std::string_view lowered, bool capitals) const;
  // The best placing of a scattered term `t` in a text without capitals, from the masks of
  // its bytes and the places of its characters from their earliest.
  template <typename Mask, typename BonusAt>
  std::int64_t best_placing(std::string_view lowered, const Term& t, const Mask* masks, const Mask* places,
                            const BonusAt& bonus_at) const;
  AsciiRank rank_ascii(std::string_view lowered, std::string_view original, const FuzzyRank* bar,
                       FuzzyRank& rank, const char* readable_end) const;
  std::optional<FuzzyRank> rank_decoded(std::string_view text);
  void load(std::string_view text, std::size_t max_chars);
  const std::vector<char32_t>& compared(const FuzzyTerm& term) const {
    return term.case_sensitive ? raw_ : folded_;
  }
  Placement best_as_written(const FuzzyTerm& term) const;
  int contiguous_score(std::size_t start, std::size_t length) const;
  std::optional<int> best_scattered(const Term& term) const;
  bool scattered_positions(const FuzzyTerm& term, std::vector<std::size_t>& positions) const;

  std::vector<Term> terms_;
  bool ascii_terms_ = true;  // every term ASCII and masked: rank_ascii() can answer
  std::vector<AsciiSlot> ascii_slots_;
  bool sensitive_slots_ = false;  // some slot looks at the text as stored
  bool quick_ = false;            // quick_bound() can look at the masks of a short command
  FuzzyRank best_possible_;
  std::uint64_t required_bits_ = 0;

  // The text being matched, one entry per character.
  std::vector<char32_t> raw_;
  std::vector<char32_t> folded_;
  std::vector<std::int8_t> bonus_;
  std::vector<std::uint32_t> offset_;  // byte offset of each character, and the end last
  std::string lowered_;  // scratch of rank()
  mutable std::vector<std::uint64_t> window_masks_;  // scratch of rank_ascii()
  mutable std::array<std::int64_t, 64> scattered_bound_{};  // per term, scratch of rank_ascii()
  // Scratch of best_scattered, per term position.
  mutable std::vector<std::int64_t> at_;
  mutable std::vector<std::int64_t> run_;
  mutable std::vector<std::int64_t> last_;
};

}  // namespace quendrel
