#include "search/fuzzy_match.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "search/byte_scan.h"
#include "search/byte_window.h"
#include "search/fuzzy_text.h"

namespace quendrel {

using namespace fuzzy;

static_assert(GAP_EXTENSION == -1, "Placing keeps the best start as score + position");

namespace {

constexpr std::int64_t NONE = std::numeric_limits<std::int64_t>::min() / 4;
constexpr std::size_t MAX_MASKED_TERM = 64;
// Distinct bytes a pattern may look for to be bounded by quick_bound().
constexpr std::size_t MAX_QUICK_SLOTS = 16;
// Kinds of characters for quick_bound().
constexpr std::uint8_t QUICK_LETTER = 0;
constexpr std::uint8_t QUICK_DIGIT = 1;
constexpr std::uint8_t QUICK_OTHER = 2;

// Whether `chars` appear in `text` in this order.
bool holds_in_order(std::string_view text, std::string_view chars) {
  if (chars.empty()) return true;
  std::size_t next = 0;
  for (const char c : text) {
    if (c == chars[next] && ++next == chars.size()) return true;
  }
  return false;
}

// The classes a character of the text may have when it matches `c`.
void matching_classes(char32_t c, bool case_sensitive, CharClass out[2], int& count) {
  out[0] = char_class(c);
  count = 1;
  if (!case_sensitive && out[0] == CharClass::Lower) out[count++] = CharClass::Upper;
}

// The score of `term` found as written at the best place a command could offer.
int best_term_score(const FuzzyTerm& term) {
  const std::size_t m = term.chars.size();
  CharClass current[2];
  int current_count = 0;
  matching_classes(term.chars[0], term.case_sensitive, current, current_count);
  int first = 0;
  for (std::size_t p = 0; p < CHAR_CLASSES; ++p) {
    for (int k = 0; k < current_count; ++k) {
      first = std::max(first, bonus_between(static_cast<CharClass>(p), current[k]));
    }
  }
  int score = static_cast<int>(m) * MATCH + FIRST_CHAR_FACTOR * first;
  for (std::size_t i = 1; i < m; ++i) {
    CharClass previous[2];
    int previous_count = 0;
    matching_classes(term.chars[i - 1], term.case_sensitive, previous, previous_count);
    matching_classes(term.chars[i], term.case_sensitive, current, current_count);
    int best = CONSECUTIVE;
    for (int a = 0; a < previous_count; ++a) {
      for (int b = 0; b < current_count; ++b) {
        best = std::max(best, consecutive_bonus(bonus_between(previous[a], current[b])));
      }
    }
    score += best;
  }
  return score;
}

std::int32_t clamp32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

// The best placing of a term's characters in order, met text position by text position with
// the term positions each holds. Best value of term position i placed at text position p,
// over the placings of positions 0..i: at[i] holds it for the latest p where position i was
// placed (last[i]); run[i] the greatest value + p over the earlier ones, from which a gap to
// any later p costs the same GAP_START + (p - p' - 2) * GAP_EXTENSION. Over `m` entries of
// the three arrays it is given.
class Placing {
 public:
  Placing(std::size_t m, std::int64_t* at, std::int64_t* run, std::int64_t* last)
      : m_(m), at_(at), run_(run), last_(last) {
    std::fill_n(at_, m, NONE);
    std::fill_n(run_, m, NONE);
    std::fill_n(last_, m, -2);
  }

  // Term position `i` placed at `pos`, whose bonus is `bonus`. Where several term positions
  // are placed at one position, the latest goes first: each reads its predecessor's value from
  // before this position.
  void place(std::size_t i, std::int64_t pos, std::int64_t bonus) {
    std::int64_t value;
    if (i == 0) {
      value = MATCH + FIRST_CHAR_FACTOR * bonus;
    } else {
      if (at_[i - 1] == NONE) return;
      std::int64_t consecutive = NONE;
      std::int64_t from = run_[i - 1];
      if (last_[i - 1] == pos - 1) {
        consecutive = at_[i - 1] + MATCH + consecutive_bonus(static_cast<int>(bonus));
      } else {
        from = std::max(from, at_[i - 1] + last_[i - 1]);
      }
      const std::int64_t gap = from == NONE ? NONE : from - pos - 1 + MATCH + bonus;
      value = std::max(consecutive, gap);
    }
    if (at_[i] != NONE) run_[i] = std::max(run_[i], at_[i] + last_[i]);
    at_[i] = value;
    last_[i] = pos;
    if (i == m_ - 1) best_ = std::max(best_, value);
  }

  // The term positions in `indices` (bit i for position i) placed at `pos`.
  void place_all(std::uint64_t indices, std::int64_t pos, std::int64_t bonus) {
    while (indices != 0) {
      const auto i = static_cast<std::size_t>(63 - __builtin_clzll(indices));
      indices &= ~(std::uint64_t{1} << i);
      place(i, pos, bonus);
    }
  }

  // The best placing's score, NONE while the last term position has no place.
  std::int64_t best() const { return best_; }

 private:
  std::size_t m_;
  std::int64_t* at_;
  std::int64_t* run_;
  std::int64_t* last_;
  std::int64_t best_ = NONE;
};

// A Placing over arrays of its own, for a term of at most MAX_MASKED_TERM characters.
struct ShortPlacing {
  explicit ShortPlacing(std::size_t m) : placing(m, at.data(), run.data(), last.data()) {}
  std::array<std::int64_t, MAX_MASKED_TERM> at;
  std::array<std::int64_t, MAX_MASKED_TERM> run;
  std::array<std::int64_t, MAX_MASKED_TERM> last;
  Placing placing;
};

}  // namespace

std::optional<FuzzyRank> rank_growth(const FuzzyPattern& from, const FuzzyPattern& to) {
  if (to.terms.size() < from.terms.size()) return std::nullopt;
  std::int64_t score = 0;
  std::int32_t exact = 0;
  for (std::size_t i = 0; i < to.terms.size(); ++i) {
    const FuzzyTerm& t = to.terms[i];
    if (i >= from.terms.size()) {  // a new term: at most its best
      if (!t.negated) {
        ++exact;
        score += best_term_score(t);
      }
      continue;
    }
    const FuzzyTerm& f = from.terms[i];
    if (i + 1 < from.terms.size()) {
      if (!(t == f)) return std::nullopt;
      continue;
    }
    // The last term, typed further: every character added is worth at most a match with
    // the greatest bonus, right after the one before it; a word character after a word
    // character starts no word there, so it gains at most CONSECUTIVE placed right after it
    // and a word start's bonus less a gap elsewhere.
    if (t.kind != f.kind || t.negated || f.negated || t.chars.size() < f.chars.size() ||
        (f.case_sensitive && !t.case_sensitive) ||
        !(t.kind == TermKind::Fuzzy || t.kind == TermKind::Substring || t.kind == TermKind::Prefix)) {
      return std::nullopt;
    }
    for (std::size_t k = 0; k < f.chars.size(); ++k) {
      const char32_t c = f.case_sensitive ? t.chars[k] : fold_case(t.chars[k]);
      if (c != f.chars[k]) return std::nullopt;
    }
    for (std::size_t k = f.chars.size(); k < t.chars.size(); ++k) {
      const bool inside_word = char_class(t.chars[k - 1]) >= CharClass::Lower && char_class(t.chars[k]) >= CharClass::Lower;
      score += MATCH + (inside_word ? std::max(CONSECUTIVE, MAX_BONUS + GAP_START) : MAX_BONUS);
    }
  }
  return FuzzyRank{exact, clamp32(score)};
}

std::uint64_t byte_bit(unsigned char lowered) {
  const auto c = static_cast<unsigned char>(lowered >= 'A' && lowered <= 'Z' ? lowered + ('a' - 'A') : lowered);
  if (c >= 'a' && c <= 'z') return std::uint64_t{1} << (c - 'a');
  if (c >= '0' && c <= '9') return std::uint64_t{1} << (26 + c - '0');
  if (c >= 0x80) return std::uint64_t{1} << 63;
  return std::uint64_t{1} << (36 + c % 26);  // below CAPITALS_BIT
}

std::uint64_t byte_bits(std::string_view lowered) {
  std::uint64_t bits = 0;
  for (const char c : lowered) bits |= byte_bit(static_cast<unsigned char>(c));
  return bits;
}

FuzzyMatcher::FuzzyMatcher(const FuzzyPattern& pattern) {
  std::int64_t best = 0;
  for (const FuzzyTerm& term : pattern.terms) {
    Term t{term, {}, false, {}, {}, {}, 0, 0, 0};
    const std::size_t m = term.chars.size();
    if (m <= MAX_MASKED_TERM) {
      t.use_masks = true;
      t.ascii_masks.assign(128, 0);
      for (std::size_t i = 0; i < m; ++i) {
        if (term.chars[i] < 0x80) t.ascii_masks[term.chars[i]] |= std::uint64_t{1} << i;
      }
    }
    ascii_terms_ = ascii_terms_ && t.use_masks && term.all_ascii;
    if (!term.negated) {
      ++best_possible_.exact_terms;
      best += best_term_score(term);
      for (const char32_t c : term.chars) {
        const char32_t folded = fold_case(c);
        required_bits_ |= folded < 0x80 ? byte_bit(static_cast<unsigned char>(folded)) : std::uint64_t{1} << 63;
      }
    }
    terms_.push_back(std::move(t));
  }
  // Terms as written first: they are cheap and most often the ones that fail.
  std::stable_partition(terms_.begin(), terms_.end(),
                        [](const Term& t) { return t.term.kind != TermKind::Fuzzy; });
  if (ascii_terms_) {
    // One mask per byte a term looks for, in the lower-cased text for the case-insensitive
    // terms and in the text as stored for the others.
    for (Term& t : terms_) {
      const bool original = t.term.case_sensitive;
      for (const char32_t c : t.term.chars) {
        const auto byte = static_cast<char>(c);
        auto it = std::find_if(ascii_slots_.begin(), ascii_slots_.end(),
                               [&](const AsciiSlot& k) { return k.c == byte && k.original == original; });
        if (it == ascii_slots_.end()) {
          ascii_slots_.push_back({byte, original});
          it = ascii_slots_.end() - 1;
        }
        const auto k = static_cast<std::uint8_t>(it - ascii_slots_.begin());
        t.slots.push_back(k);
        if (std::find(t.distinct_slots.begin(), t.distinct_slots.end(), k) == t.distinct_slots.end()) {
          t.distinct_slots.push_back(k);
        }
      }
      sensitive_slots_ = sensitive_slots_ || original;
    }
    // Slot indices are bytes.
    if (ascii_slots_.size() > 255) ascii_terms_ = false;
  }
  best_possible_.score = clamp32(best);

  quick_ = ascii_terms_ && !sensitive_slots_ && ascii_slots_.size() <= MAX_QUICK_SLOTS;
  for (Term& t : terms_) {
    for (const char32_t c : t.term.chars) {
      const CharClass cls = char_class(c);
      t.kinds.push_back(cls == CharClass::Number ? QUICK_DIGIT : cls >= CharClass::Lower ? QUICK_LETTER : QUICK_OTHER);
    }
    if (t.term.chars.empty()) continue;
    t.best_at_start = best_term_score(t.term);
    // Inside a word the first character has no word start's bonus, at most a camel one.
    const bool word_first = t.kinds[0] != QUICK_OTHER;
    t.best_inside_camel = word_first ? t.best_at_start - FIRST_CHAR_FACTOR * (MAX_BONUS - BONUS_CAMEL) : t.best_at_start;
    t.best_inside_plain = word_first ? t.best_at_start - FIRST_CHAR_FACTOR * MAX_BONUS : t.best_at_start;
  }
}


bool FuzzyMatcher::may_match(std::string_view lowered) const {
  for (const Term& t : terms_) {
    const FuzzyTerm& term = t.term;
    if (term.negated) continue;
    if (term.all_ascii && term.kind == TermKind::Substring) {
      if (find_bytes(lowered, term.ascii) == std::string_view::npos) return false;
    } else if (term.all_ascii && term.kind == TermKind::Prefix) {
      if (!starts_with_bytes(lowered, term.ascii)) return false;
    } else if (!holds_in_order(lowered, term.ascii)) {
      return false;
    }
  }
  return true;
}

void FuzzyMatcher::load(std::string_view text, std::size_t max_chars) {
  if (const std::size_t nul = find_bytes(text, std::string_view("\0", 1)); nul != std::string_view::npos) {
    text = text.substr(0, nul);
  }
  raw_.clear();
  folded_.clear();
  bonus_.clear();
  offset_.clear();
  CharClass previous = CharClass::White;
  std::size_t pos = 0;
  while (pos < text.size() && raw_.size() < max_chars) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    char32_t c;
    std::uint32_t length = 1;
    if (byte < 0x80) {
      c = byte;
    } else {
      const DecodedChar d = decode_char(text, pos);
      c = d.code_point;
      length = d.length;
    }
    const CharClass cls = char_class(c);
    raw_.push_back(c);
    folded_.push_back(byte >= 0x80 ? fold_case(c) : byte >= 'A' && byte <= 'Z' ? c + ('a' - 'A') : c);
    bonus_.push_back(static_cast<std::int8_t>(bonus_between(previous, cls)));
    offset_.push_back(static_cast<std::uint32_t>(pos));
    previous = cls;
    pos += length;
  }
  offset_.push_back(static_cast<std::uint32_t>(pos));
}

int FuzzyMatcher::contiguous_score(std::size_t start, std::size_t length) const {
  int score = static_cast<int>(length) * MATCH + FIRST_CHAR_FACTOR * bonus_[start];
  for (std::size_t i = 1; i < length; ++i) score += consecutive_bonus(bonus_[start + i]);
  return score;
}

FuzzyMatcher::Placement FuzzyMatcher::best_as_written(const FuzzyTerm& term) const {
  const std::vector<char32_t>& text = compared(term);
  const std::u32string& chars = term.chars;
  const std::size_t n = text.size();
  const std::size_t m = chars.size();
  Placement best;
  if (m > n) return best;
  const auto at = [&](std::size_t start) {
    return std::equal(chars.begin(), chars.end(), text.begin() + static_cast<std::ptrdiff_t>(start));
  };
  const auto take = [&](std::size_t start) {
    const int score = contiguous_score(start, m);
    if (!best.found || score > best.score) best = {true, score, start};
  };
  switch (term.kind) {
    case TermKind::Prefix:
      if (at(0)) take(0);
      break;
    case TermKind::Suffix:
      if (at(n - m)) take(n - m);
      break;
    case TermKind::Whole:
      if (n == m && at(0)) take(0);
      break;
    case TermKind::Fuzzy:
    case TermKind::Substring:
      for (std::size_t start = 0; start + m <= n; ++start) {
        if (text[start] == chars[0] && at(start)) take(start);
      }
      break;
  }
  return best;
}

// The best placing of the term's characters in order, met at every text position that holds
// one of them; each costs only the term positions holding its character.
std::optional<int> FuzzyMatcher::best_scattered(const Term& t) const {
  const FuzzyTerm& term = t.term;
  const std::vector<char32_t>& text = compared(term);
  const std::size_t m = term.chars.size();
  const std::size_t n = text.size();
  if (m > n) return std::nullopt;
  at_.resize(m);
  run_.resize(m);
  last_.resize(m);
  Placing placing(m, at_.data(), run_.data(), last_.data());
  for (std::size_t p = 0; p < n; ++p) {
    const char32_t c = text[p];
    if (t.use_masks) {
      std::uint64_t mask = 0;
      if (c < 0x80) {
        mask = t.ascii_masks[c];
      } else {
        for (std::size_t i = 0; i < m; ++i) {
          if (term.chars[i] == c) mask |= std::uint64_t{1} << i;
        }
      }
      if (p < 63) mask &= (std::uint64_t{2} << p) - 1;  // position i needs i characters before it
      placing.place_all(mask, static_cast<std::int64_t>(p), bonus_[p]);
    } else {
      for (std::size_t i = std::min(p, m - 1) + 1; i-- > 0;) {  // latest first
        if (term.chars[i] == c) placing.place(i, static_cast<std::int64_t>(p), bonus_[p]);
      }
    }
  }
  if (placing.best() == NONE) return std::nullopt;
  return static_cast<int>(std::max<std::int64_t>(placing.best(), std::numeric_limits<int>::min() / 2));
}

namespace {

constexpr std::array<std::array<std::int8_t, CHAR_CLASSES>, CHAR_CLASSES> bonus_table() {
  std::array<std::array<std::int8_t, CHAR_CLASSES>, CHAR_CLASSES> table{};
  for (std::size_t a = 0; a < CHAR_CLASSES; ++a) {
    for (std::size_t b = 0; b < CHAR_CLASSES; ++b) {
      table[a][b] = static_cast<std::int8_t>(bonus_between(static_cast<CharClass>(a), static_cast<CharClass>(b)));
    }
  }
  return table;
}
constexpr auto BONUS = bonus_table();

}  // namespace

namespace {

// The bit masks of quick_bound: one bit per byte of a command of up to 64 or 128 bytes.
__extension__ typedef unsigned __int128 Mask128;

int lowest_bit(std::uint64_t m) { return __builtin_ctzll(m); }
int highest_bit(std::uint64_t m) { return 63 - __builtin_clzll(m); }
int lowest_bit(Mask128 m) {
  const auto low = static_cast<std::uint64_t>(m);
  return low != 0 ? __builtin_ctzll(low) : 64 + __builtin_ctzll(static_cast<std::uint64_t>(m >> 64));
}
int highest_bit(Mask128 m) {
  const auto high = static_cast<std::uint64_t>(m >> 64);
  return high != 0 ? 127 - __builtin_clzll(high) : 63 - __builtin_clzll(static_cast<std::uint64_t>(m));
}


// The masks of a command's bytes, 64 at a time.
template <typename Mask>
struct QuickWindows;

template <>
struct QuickWindows<std::uint64_t> {
  ByteWindow window;
  QuickWindows(const char* p, std::size_t n) { window.load_readable(p, n); }
  std::uint64_t equal(char c) const { return window.equal(c); }
  std::uint64_t alnum() const { return window.alnum(); }
};

template <>
struct QuickWindows<Mask128> {
  ByteWindow low;
  ByteWindow high;
  QuickWindows(const char* p, std::size_t n) {
    low.load_readable(p, 64);
    high.load_readable(p + 64, n - 64);
  }
  Mask128 equal(char c) const { return Mask128{low.equal(c)} | Mask128{high.equal(c)} << 64; }
  Mask128 alnum() const { return Mask128{low.alnum()} | Mask128{high.alnum()} << 64; }
};

}  // namespace

template <typename Mask, typename BonusAt>
std::int64_t FuzzyMatcher::best_placing(std::string_view lowered, const Term& t, const Mask* masks,
                                        const Mask* places, const BonusAt& bonus_at) const {
  constexpr Mask ALL = ~Mask{0};
  const std::size_t m = t.term.chars.size();
  const std::uint8_t* slot = t.slots.data();
  // The bounds of each character's place: its earliest, and its latest with room for the
  // ones after it.
  std::array<std::size_t, MAX_MASKED_TERM> earliest, latest;
  for (std::size_t i = 0; i < m; ++i) earliest[i] = static_cast<std::size_t>(lowest_bit(places[i]));
  for (std::size_t i = m; i-- > 0;) {
    const Mask below = i + 1 == m ? ALL : (Mask{1} << latest[i + 1]) - 1;
    latest[i] = static_cast<std::size_t>(highest_bit(masks[slot[i]] & below));  // the earliest placing is one
  }
  Mask positions = 0;
  for (const std::uint8_t k : t.distinct_slots) positions |= masks[k];
  positions &= ALL << earliest[0];
  if (latest[m - 1] + 1 < sizeof(Mask) * 8) positions &= (Mask{1} << (latest[m - 1] + 1)) - 1;
  // The recurrence of best_scattered over these positions alone.
  ShortPlacing placing(m);
  std::size_t low = 0;   // term positions below it end before p
  std::size_t high = 0;  // term positions from it start after p
  const std::uint64_t* index_masks = t.ascii_masks.data();
  for (; positions != 0; positions &= positions - 1) {
    const auto p = static_cast<std::size_t>(lowest_bit(positions));
    while (high < m && earliest[high] <= p) ++high;
    while (low < m && latest[low] < p) ++low;
    std::uint64_t indices = index_masks[static_cast<unsigned char>(lowered[p])];
    indices &= (high == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << high) - 1) & (~std::uint64_t{0} << low);
    if (indices != 0) placing.placing.place_all(indices, static_cast<std::int64_t>(p), bonus_at(p));
  }
  return placing.placing.best();
}

std::optional<FuzzyRank> FuzzyMatcher::quick_bound(std::string_view lowered, bool capitals) const {
  return lowered.size() <= 64 ? quick_in<std::uint64_t, false>(lowered, capitals)
                              : quick_in<Mask128, false>(lowered, capitals);
}

std::optional<FuzzyRank> FuzzyMatcher::quick_rank(std::string_view lowered) const {
  return lowered.size() <= 64 ? quick_in<std::uint64_t, true>(lowered, false) : quick_in<Mask128, true>(lowered, false);
}

template <typename Mask, bool EXACT>
std::optional<FuzzyRank> FuzzyMatcher::quick_in(std::string_view lowered, bool capitals) const {
  constexpr std::size_t BITS = sizeof(Mask) * 8;
  constexpr Mask ALL = ~Mask{0};
  const std::size_t n = lowered.size();
  const QuickWindows<Mask> windows(lowered.data(), n);
  std::array<Mask, MAX_QUICK_SLOTS> masks;
  for (std::size_t k = 0; k < ascii_slots_.size(); ++k) masks[k] = windows.equal(ascii_slots_[k].c);
  // Where words start, once a bound needs it: most texts are told apart before.
  Mask word_starts = 0;
  bool have_word_starts = false;
  const auto starts_of_words = [&] {
    if (!have_word_starts) {
      const Mask alnum = windows.alnum();
      word_starts = alnum & ~(alnum << 1);
      have_word_starts = true;
    }
    return word_starts;
  };
  // The bonus of a position of a text without capitals.
  const auto bonus_at = [&](std::size_t p) -> std::int64_t {
    const CharClass before = p == 0 ? CharClass::White : ASCII_CLASSES[static_cast<unsigned char>(lowered[p - 1])];
    return BONUS[static_cast<std::size_t>(before)]
                [static_cast<std::size_t>(ASCII_CLASSES[static_cast<unsigned char>(lowered[p])])];
  };
  // The bonus of a word start: from the byte before it (blank, delimiter or other).
  const auto start_bonus = [&](std::size_t p) -> std::int64_t {
    return p == 0 ? MAX_BONUS
                  : BONUS[static_cast<std::size_t>(ASCII_CLASSES[static_cast<unsigned char>(lowered[p - 1])])]
                         [static_cast<std::size_t>(CharClass::Lower)];
  };

  std::int32_t exact = 0;
  std::int64_t total = 0;
  std::array<Mask, MAX_MASKED_TERM> places;  // of each term position, from its earliest
  for (const Term& t : terms_) {
    const FuzzyTerm& term = t.term;
    const std::size_t m = term.chars.size();
    const std::uint8_t* slot = t.slots.data();
    if (m > n) {
      if (term.negated) continue;
      return std::nullopt;
    }
    // In order: each character's places from the earliest one it can have.
    bool in_order = true;
    for (std::size_t i = 0, from = 0; i < m; ++i) {
      places[i] = from < BITS ? masks[slot[i]] & (ALL << from) : 0;
      if (places[i] == 0) {
        in_order = false;
        break;
      }
      from = static_cast<std::size_t>(lowest_bit(places[i])) + 1;
    }
    if (!in_order) {
      if (term.negated) continue;
      return std::nullopt;
    }
    Mask starts = masks[slot[0]];
    for (std::size_t i = 1; i < m && starts != 0; ++i) starts &= masks[slot[i]] >> i;
    switch (term.kind) {
      case TermKind::Prefix: starts &= 1; break;
      case TermKind::Whole: starts &= n == m ? 1 : 0; break;
      case TermKind::Suffix: starts &= Mask{1} << (n - m); break;
      default: break;
    }
    if (term.negated) {
      if (starts != 0) return std::nullopt;
      continue;
    }
    if (starts != 0) {
      ++exact;
      if constexpr (EXACT) {
        std::int64_t written = NONE;
        for (Mask rest = starts; rest != 0; rest &= rest - 1) {
          const auto start = static_cast<std::size_t>(lowest_bit(rest));
          std::int64_t score = static_cast<std::int64_t>(m) * MATCH + FIRST_CHAR_FACTOR * bonus_at(start);
          for (std::size_t i = 1; i < m; ++i) score += consecutive_bonus(static_cast<int>(bonus_at(start + i)));
          written = std::max(written, score);
        }
        total += written;
      } else {
        const bool camel = capitals || t.kinds[0] == QUICK_DIGIT;
        total += (starts & starts_of_words()) != 0 ? t.best_at_start : camel ? t.best_inside_camel : t.best_inside_plain;
      }
      continue;
    }
    if (term.kind != TermKind::Fuzzy) return std::nullopt;
    if constexpr (EXACT) {
      total += best_placing(lowered, t, masks.data(), places.data(), bonus_at);
      continue;
    }

    // Scattered: each character at its best place, after its predecessor or after a gap from
    // the nearest place of its predecessor before it.
    std::int64_t bound = static_cast<std::int64_t>(m) * MATCH;
    starts_of_words();
    for (std::size_t i = 0; i < m; ++i) {
      const Mask own = places[i];
      if (t.kinds[i] == QUICK_OTHER) {
        bound += i == 0 ? FIRST_CHAR_FACTOR * MAX_BONUS : MAX_BONUS;
        continue;
      }
      const bool camel = capitals || t.kinds[i] == QUICK_DIGIT;
      const Mask at_start = own & word_starts;
      const Mask inside = own & ~word_starts;
      std::int64_t best = NONE;
      if (i == 0) {
        if (inside != 0) best = camel ? BONUS_CAMEL : 0;
        for (Mask rest = at_start; rest != 0; rest &= rest - 1) {
          best = std::max(best, start_bonus(static_cast<std::size_t>(lowest_bit(rest))));
        }
        bound += FIRST_CHAR_FACTOR * best;
        continue;
      }
      const Mask before = places[i - 1];
      const Mask after_before = before << 1;
      if ((at_start & after_before) != 0) best = MAX_BONUS;
      if ((inside & after_before) != 0) best = std::max<std::int64_t>(best, CONSECUTIVE);
      if ((inside & ~after_before) != 0) best = std::max<std::int64_t>(best, (camel ? BONUS_CAMEL : 0) + GAP_START);
      for (Mask rest = at_start & ~after_before; rest != 0; rest &= rest - 1) {
        const auto p = static_cast<std::size_t>(lowest_bit(rest));
        const Mask earlier = p >= 2 ? before & ((Mask{1} << (p - 1)) - 1) : 0;
        if (earlier == 0) continue;  // no place for the one before
        const auto q = static_cast<std::size_t>(highest_bit(earlier));
        best = std::max(best, start_bonus(p) + GAP_START + GAP_EXTENSION * static_cast<std::int64_t>(p - q - 2));
      }
      // In order, the earliest place of this character has one of the places above.
      bound += best == NONE ? MAX_BONUS : best;
    }
    total += bound;
  }
  return FuzzyRank{exact, clamp32(total)};
}

// The same rules as the general path below, for the common case of ASCII terms and
// commands, without decoding or copying the text: the bytes are looked at 64 at a time as bit
// masks, one per byte the terms look for. From the masks follow, in a few steps each, whether
// a term's characters appear in order (and the earliest place of each), where it is found as
// written (shifted masks ANDed) and, for a term found only scattered, a bound on its best
// placing: each character valued at its best place, right after its predecessor or after a
// gap from the latest place its predecessor can have. Only a text whose bound can pass `bar`
// has its scattered terms placed exactly, at the positions between the earliest and the
// latest place of each character.
FuzzyMatcher::AsciiRank FuzzyMatcher::rank_ascii(std::string_view lowered, std::string_view original,
                                                 const FuzzyRank* bar, FuzzyRank& rank,
                                                 const char* readable_end) const {
  const std::size_t slots = ascii_slots_.size();
  std::size_t n = lowered.size();
  std::size_t windows = (n + 63) / 64;
  window_masks_.resize((windows + 1) * slots);
  ByteWindow window;
  for (std::size_t w = 0; w < windows; ++w) {
    const std::size_t begin = w * 64;
    const std::size_t size = std::min<std::size_t>(64, n - begin);
    if (readable_end != nullptr && readable_end - (lowered.data() + begin) >= 64) {
      window.load_readable(lowered.data() + begin, size);
    } else {
      window.load(lowered.data() + begin, size);
    }
    if (window.beyond_ascii() != 0) return AsciiRank::NotAscii;
    std::uint64_t* masks = window_masks_.data() + w * slots;
    const std::uint64_t nul = window.equal('\0');
    std::uint64_t keep = ~std::uint64_t{0};
    if (nul != 0) {  // the text ends at its first NUL
      const auto at = static_cast<std::size_t>(__builtin_ctzll(nul));
      n = begin + at;
      keep = at == 0 ? 0 : (~std::uint64_t{0} >> (64 - at));
      windows = w + 1;
    }
    for (std::size_t k = 0; k < slots; ++k) {
      if (!ascii_slots_[k].original) masks[k] = window.equal(ascii_slots_[k].c) & keep;
    }
    if (sensitive_slots_) {
      window.load(original.data() + begin, size);
      for (std::size_t k = 0; k < slots; ++k) {
        if (ascii_slots_[k].original) masks[k] = window.equal(ascii_slots_[k].c) & keep;
      }
    }
  }
  std::fill_n(window_masks_.begin() + static_cast<std::ptrdiff_t>(windows * slots), slots, 0);  // one past the end
  // Where words start (a letter or digit after anything else, or first), for a text of one
  // window, when a bound needs it: the window still holds the text (as stored or lower-cased:
  // the same letters and digits). Places past the end never hold a term's byte.
  constexpr std::uint64_t NOT_YET = ~std::uint64_t{0};
  std::uint64_t word_starts = NOT_YET;
  const auto mask_at = [&](std::size_t slot, std::size_t w) { return window_masks_[w * slots + slot]; };
  // The first position at or after `from` whose byte fills `slot`, or n. Most commands fit
  // one window.
  const auto next = [&](std::size_t slot, std::size_t from) -> std::size_t {
    if (windows == 1) {
      if (from >= 64) return n;
      const std::uint64_t m = window_masks_[slot] & (~std::uint64_t{0} << from);
      return m != 0 ? static_cast<std::size_t>(__builtin_ctzll(m)) : n;
    }
    for (std::size_t w = from / 64; w < windows; ++w) {
      std::uint64_t m = mask_at(slot, w);
      if (w == from / 64) m &= ~std::uint64_t{0} << (from % 64);
      if (m != 0) return w * 64 + static_cast<std::size_t>(__builtin_ctzll(m));
    }
    return n;
  };
  // The last position at or before `to` whose byte fills `slot`, or SIZE_MAX.
  const auto previous = [&](std::size_t slot, std::size_t to) -> std::size_t {
    if (windows == 1) {
      const std::uint64_t m = window_masks_[slot] & (to >= 63 ? ~std::uint64_t{0} : (std::uint64_t{2} << to) - 1);
      return m != 0 ? 63 - static_cast<std::size_t>(__builtin_clzll(m)) : SIZE_MAX;
    }
    for (std::size_t w = to / 64 + 1; w-- > 0;) {
      std::uint64_t m = mask_at(slot, w);
      if (w == to / 64 && to % 64 != 63) m &= (std::uint64_t{2} << (to % 64)) - 1;
      if (m != 0) return w * 64 + 63 - static_cast<std::size_t>(__builtin_clzll(m));
    }
    return SIZE_MAX;
  };
  const auto bonus_at = [&](std::size_t p) -> std::int64_t {
    const CharClass before = p == 0 ? CharClass::White : ASCII_CLASSES[static_cast<unsigned char>(original[p - 1])];
    return BONUS[static_cast<std::size_t>(before)]
                [static_cast<std::size_t>(ASCII_CLASSES[static_cast<unsigned char>(original[p])])];
  };

  std::int32_t exact = 0;
  std::int64_t total = 0;
  std::array<std::size_t, MAX_MASKED_TERM> earliest, latest;
  // Terms found only scattered, each with the bound of its score, placed after the others.
  std::array<std::size_t, MAX_MASKED_TERM> pending;
  std::size_t pending_count = 0;
  for (std::size_t term_index = 0; term_index < terms_.size(); ++term_index) {
    const Term& t = terms_[term_index];
    const FuzzyTerm& term = t.term;
    const std::size_t m = term.chars.size();
    const std::uint8_t* slot = t.slots.data();
    bool in_order = m <= n;
    for (std::size_t i = 0, from = 0; in_order && i < m; ++i) {
      earliest[i] = next(slot[i], from);
      in_order = earliest[i] < n;
      from = earliest[i] + 1;
    }
    if (!in_order) {
      if (term.negated) continue;
      return AsciiRank::NotMatched;
    }

    // Found as written: the starts at which every character follows the one before.
    std::int64_t written = NONE;
    const auto take_start = [&](std::size_t start) {
      std::int64_t score = static_cast<std::int64_t>(m) * MATCH + FIRST_CHAR_FACTOR * bonus_at(start);
      for (std::size_t i = 1; i < m; ++i) score += consecutive_bonus(static_cast<int>(bonus_at(start + i)));
      written = std::max(written, score);
    };
    const std::size_t last_start = n - m;
    std::size_t first_window = earliest[0] / 64;
    std::size_t last_window = last_start / 64;
    if (term.kind == TermKind::Prefix || term.kind == TermKind::Whole) last_window = 0;
    if (term.kind == TermKind::Suffix) first_window = last_window;
    for (std::size_t w = first_window; w <= last_window && (earliest[0] == 0 || term.kind != TermKind::Prefix); ++w) {
      std::uint64_t starts = mask_at(slot[0], w);
      for (std::size_t i = 1; i < m && starts != 0; ++i) {
        starts &= (mask_at(slot[i], w) >> i) | (mask_at(slot[i], w + 1) << (64 - i));
      }
      if (term.kind == TermKind::Prefix) starts &= 1;
      if (term.kind == TermKind::Whole) starts &= n == m ? 1 : 0;
      if (term.kind == TermKind::Suffix) starts &= std::uint64_t{1} << (last_start % 64);
      if (w == last_window && last_start % 64 != 63) starts &= (std::uint64_t{2} << (last_start % 64)) - 1;
      while (starts != 0) {
        take_start(w * 64 + static_cast<std::size_t>(__builtin_ctzll(starts)));
        starts &= starts - 1;
      }
    }
    if (term.negated) {
      if (written != NONE) return AsciiRank::NotMatched;
      continue;
    }
    if (written != NONE) {
      ++exact;
      total += written;
      continue;
    }
    if (term.kind != TermKind::Fuzzy || m == 1) return AsciiRank::NotMatched;

    // Found only scattered: a bound of its best placing. In a text of one window, from where
    // words start: a letter or digit that does not start a word is worth at most its camel
    // bonus (none in a text without capitals, for a letter) twice as the first character,
    // CONSECUTIVE right after its predecessor and its camel bonus less a gap's cost anywhere
    // else; one that starts a word its bonus, and after a gap from its predecessor's latest
    // place before it that much less. Punctuation and blanks have their bonus anywhere.
    std::int64_t bound = static_cast<std::int64_t>(m) * MATCH;
    if (windows == 1) {
      for (std::size_t i = m, to = n - 1; i-- > 0;) {
        latest[i] = previous(slot[i], to);  // found: the earliest placing is one
        to = latest[i] - 1;  // latest[i] >= i: no wrap
      }
      if (word_starts == NOT_YET) {
        const std::uint64_t alnum = window.alnum();
        word_starts = alnum & ~(alnum << 1);
      }
      const bool capitals = original.data() != lowered.data();
      for (std::size_t i = 0; i < m; ++i) {
        std::uint64_t places = window_masks_[slot[i]] & (~std::uint64_t{0} << earliest[i]);
        if (latest[i] != 63) places &= (std::uint64_t{2} << latest[i]) - 1;
        const std::uint64_t before = i > 0 ? window_masks_[slot[i - 1]] : 0;
        const std::uint64_t after_before = before << 1;  // right after a place of the predecessor
        const CharClass cls = ASCII_CLASSES[static_cast<unsigned char>(term.chars[i])];
        std::int64_t best = NONE;
        if (cls < CharClass::Lower) {
          const int bonus = bonus_between(CharClass::White, cls);
          best = i == 0 ? FIRST_CHAR_FACTOR * bonus : (places & after_before) != 0 ? bonus : bonus + GAP_START;
        } else {
          for (std::uint64_t starts = places & word_starts; starts != 0; starts &= starts - 1) {
            const auto p = static_cast<std::size_t>(__builtin_ctzll(starts));
            const std::int64_t bonus = bonus_at(p);
            if (i == 0) {
              best = std::max(best, FIRST_CHAR_FACTOR * bonus);
              continue;
            }
            if (((after_before >> p) & 1) != 0) best = std::max(best, static_cast<std::int64_t>(consecutive_bonus(static_cast<int>(bonus))));
            const std::uint64_t earlier = p >= 2 ? before & ((std::uint64_t{1} << (p - 1)) - 1) : 0;
            if (earlier != 0) {
              const auto q = static_cast<std::size_t>(63 - __builtin_clzll(earlier));
              best = std::max(best, bonus + GAP_START + GAP_EXTENSION * static_cast<std::int64_t>(p - q - 2));
            }
          }
          const std::uint64_t inside = places & ~word_starts;
          if (inside != 0) {
            const std::int64_t camel = cls == CharClass::Number || capitals ? BONUS_CAMEL : 0;
            if (i == 0) best = std::max(best, FIRST_CHAR_FACTOR * camel);
            if (i > 0 && (inside & after_before) != 0) best = std::max(best, std::int64_t{CONSECUTIVE});
            if (i > 0 && (inside & ~after_before) != 0) best = std::max(best, camel + GAP_START);
          }
        }
        bound += best;  // every character has a place: the earliest placing is one
      }
    } else {
      bound += FIRST_CHAR_FACTOR * MAX_BONUS + static_cast<std::int64_t>(m - 1) * MAX_BONUS;
    }
    total += bound;
    pending[pending_count++] = term_index;
    scattered_bound_[term_index] = bound;
  }
  if (pending_count > 0 && bar != nullptr && FuzzyRank{exact, clamp32(total)} <= *bar) {
    rank = FuzzyRank{exact, clamp32(total)};
    return AsciiRank::Below;
  }

  // The earliest and the latest place of each character of a term found in order (the
  // earliest placing is one: latest[i] >= i, no wrap).
  const auto place_bounds = [&](const Term& t) {
    const std::size_t m = t.term.chars.size();
    const std::uint8_t* slot = t.slots.data();
    for (std::size_t i = 0, from = 0; i < m; ++i) {
      earliest[i] = next(slot[i], from);
      from = earliest[i] + 1;
    }
    for (std::size_t i = m, to = n - 1; i-- > 0;) {
      latest[i] = previous(slot[i], to);
      to = latest[i] - 1;
    }
  };

  // A closer bound for a text of several windows: each character at its best place, right
  // after its predecessor or after a gap from the latest place its predecessor can have.
  for (std::size_t k = 0; k < pending_count && bar != nullptr && windows > 1; ++k) {
    const Term& t = terms_[pending[k]];
    const FuzzyTerm& term = t.term;
    const std::size_t m = term.chars.size();
    const std::uint8_t* slot = t.slots.data();
    place_bounds(t);
    const std::string_view compared = term.case_sensitive ? original : lowered;
    std::int64_t bound = static_cast<std::int64_t>(m) * MATCH;
    for (std::size_t i = 0; i < m; ++i) {
      std::int64_t best = NONE;
      // Character i at p: after its predecessor, or after a gap from its predecessor's latest
      // place before p - 1.
      const auto value = [&](std::size_t p, bool after_predecessor, std::size_t q) {
        const std::int64_t bonus = bonus_at(p);
        if (i == 0) {
          best = std::max(best, FIRST_CHAR_FACTOR * bonus);
          return;
        }
        if (after_predecessor) best = std::max(best, static_cast<std::int64_t>(consecutive_bonus(static_cast<int>(bonus))));
        if (q != SIZE_MAX) best = std::max(best, bonus + GAP_START + GAP_EXTENSION * static_cast<std::int64_t>(p - q - 2));
      };
      for (std::size_t p = next(slot[i], earliest[i]); p <= latest[i]; p = next(slot[i], p + 1)) {
        value(p, i > 0 && compared[p - 1] == static_cast<char>(term.chars[i - 1]),
              i > 0 && p >= 2 ? previous(slot[i - 1], p - 2) : SIZE_MAX);
      }
      bound += best;  // every character has a place: the earliest placing is one
    }
    total += bound - scattered_bound_[pending[k]];
    scattered_bound_[pending[k]] = bound;
  }
  if (pending_count > 0 && bar != nullptr && FuzzyRank{exact, clamp32(total)} <= *bar) {
    rank = FuzzyRank{exact, clamp32(total)};
    return AsciiRank::Below;
  }

  // The scattered terms placed exactly, their bounds replaced by their scores.
  for (std::size_t k = 0; k < pending_count; ++k) {
    const Term& t = terms_[pending[k]];
    const FuzzyTerm& term = t.term;
    const std::size_t m = term.chars.size();
    place_bounds(t);  // again for this term
    const std::string_view compared = term.case_sensitive ? original : lowered;
    const std::uint64_t* index_masks = t.ascii_masks.data();
    ShortPlacing placing(m);
    std::size_t low = 0;   // term positions below it end before p
    std::size_t high = 0;  // term positions from it start after p
    const std::size_t first = earliest[0];
    const std::size_t end = latest[m - 1];
    for (std::size_t w = first / 64; w <= end / 64; ++w) {
      std::uint64_t positions = 0;
      for (const std::uint8_t kslot : t.distinct_slots) positions |= mask_at(kslot, w);
      if (w == first / 64) positions &= ~std::uint64_t{0} << (first % 64);
      if (w == end / 64 && end % 64 != 63) positions &= (std::uint64_t{2} << (end % 64)) - 1;
      while (positions != 0) {
        const std::size_t p = w * 64 + static_cast<std::size_t>(__builtin_ctzll(positions));
        positions &= positions - 1;
        while (high < m && earliest[high] <= p) ++high;
        while (low < m && latest[low] < p) ++low;
        std::uint64_t indices = index_masks[static_cast<unsigned char>(compared[p])];
        indices &= (high == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << high) - 1) & (~std::uint64_t{0} << low);
        if (indices != 0) placing.placing.place_all(indices, static_cast<std::int64_t>(p), bonus_at(p));
      }
    }
    total += placing.placing.best() - scattered_bound_[pending[k]];
  }
  rank = FuzzyRank{exact, clamp32(total)};
  return AsciiRank::Matched;
}

std::optional<FuzzyRank> FuzzyMatcher::rank_lowered(std::string_view lowered, std::string_view original) {
  FuzzyRank rank;
  if (rank_above(lowered, original, nullptr, rank) == Outcome::Matched) return rank;
  return std::nullopt;
}

FuzzyMatcher::Outcome FuzzyMatcher::rank_above(std::string_view lowered, std::string_view original,
                                               const FuzzyRank* bar, FuzzyRank& rank, const char* readable_end) {
  if (ascii_terms_) {
    switch (rank_ascii(lowered, original, bar, rank, readable_end)) {
      case AsciiRank::Matched: return Outcome::Matched;
      case AsciiRank::Below: return Outcome::Below;
      case AsciiRank::NotMatched: return Outcome::NotMatched;
      case AsciiRank::NotAscii: break;
    }
  }
  if (!may_match(lowered)) return Outcome::NotMatched;
  const std::optional<FuzzyRank> decoded = rank_decoded(original);
  if (!decoded) return Outcome::NotMatched;
  rank = *decoded;
  return bar != nullptr && rank <= *bar ? Outcome::Below : Outcome::Matched;
}

std::optional<FuzzyRank> FuzzyMatcher::rank(std::string_view text) {
  lowered_.assign(text);
  for (char& c : lowered_) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
  return rank_lowered(lowered_, text);
}

std::optional<FuzzyRank> FuzzyMatcher::rank_decoded(std::string_view text) {
  load(text, std::numeric_limits<std::size_t>::max());
  std::int32_t exact = 0;
  std::int64_t score = 0;
  for (const Term& t : terms_) {
    const Placement placed = best_as_written(t.term);
    if (t.term.negated) {
      if (placed.found) return std::nullopt;
      continue;
    }
    if (placed.found) {
      ++exact;
      score += placed.score;
      continue;
    }
    if (t.term.kind != TermKind::Fuzzy) return std::nullopt;
    const std::optional<int> scattered = best_scattered(t);
    if (!scattered) return std::nullopt;
    score += *scattered;
  }
  return FuzzyRank{exact, clamp32(score)};
}

// The same recurrence as best_scattered over a full table, kept for walking back the choices.
bool FuzzyMatcher::scattered_positions(const FuzzyTerm& term, std::vector<std::size_t>& positions) const {
  const std::vector<char32_t>& text = compared(term);
  const std::size_t m = term.chars.size();
  const std::size_t n = text.size();
  if (m > n) return false;
  std::vector<std::int64_t> value(m * n, NONE);
  std::vector<std::int64_t> from(m * n, -1);
  for (std::size_t i = 0; i < m; ++i) {
    std::int64_t run = NONE;  // best value + position over positions up to p - 2
    std::int64_t run_pos = -1;
    for (std::size_t p = 0; p < n; ++p) {
      if (i > 0 && p >= 2 && value[(i - 1) * n + p - 2] != NONE &&
          value[(i - 1) * n + p - 2] + static_cast<std::int64_t>(p - 2) > run) {
        run = value[(i - 1) * n + p - 2] + static_cast<std::int64_t>(p - 2);
        run_pos = static_cast<std::int64_t>(p - 2);
      }
      if (text[p] != term.chars[i]) continue;
      const std::int64_t bonus = bonus_[p];
      if (i == 0) {
        value[p] = MATCH + FIRST_CHAR_FACTOR * bonus;
        continue;
      }
      std::int64_t best = NONE;
      std::int64_t best_from = -1;
      if (p >= 1 && value[(i - 1) * n + p - 1] != NONE) {
        best = value[(i - 1) * n + p - 1] + MATCH + consecutive_bonus(static_cast<int>(bonus));
        best_from = static_cast<std::int64_t>(p - 1);
      }
      if (run != NONE) {
        const std::int64_t gap = run - static_cast<std::int64_t>(p) - 1 + MATCH + bonus;
        if (gap > best) {
          best = gap;
          best_from = run_pos;
        }
      }
      value[i * n + p] = best;
      from[i * n + p] = best_from;
    }
  }
  std::int64_t best = NONE;
  std::size_t end = 0;
  for (std::size_t p = 0; p < n; ++p) {
    if (value[(m - 1) * n + p] > best) {
      best = value[(m - 1) * n + p];
      end = p;
    }
  }
  if (best == NONE) return false;
  positions.resize(m);
  std::int64_t p = static_cast<std::int64_t>(end);
  for (std::size_t i = m; i-- > 0;) {
    positions[i] = static_cast<std::size_t>(p);
    p = from[i * n + static_cast<std::size_t>(p)];
  }
  return true;
}

std::vector<ByteRange> FuzzyMatcher::ranges(std::string_view text) {
  load(text, MAX_RANGES_CHARS);
  std::vector<bool> marked(raw_.size(), false);
  for (const Term& t : terms_) {
    const Placement placed = best_as_written(t.term);
    if (t.term.negated) {
      if (placed.found) return {};
      continue;
    }
    if (placed.found) {
      std::fill_n(marked.begin() + static_cast<std::ptrdiff_t>(placed.start), t.term.chars.size(), true);
      continue;
    }
    std::vector<std::size_t> positions;
    if (t.term.kind != TermKind::Fuzzy || !scattered_positions(t.term, positions)) return {};
    for (const std::size_t p : positions) marked[p] = true;
  }
  std::vector<ByteRange> out;
  for (std::size_t p = 0; p < marked.size(); ++p) {
    if (!marked[p]) continue;
    if (!out.empty() && out.back().end == offset_[p]) {
      out.back().end = offset_[p + 1];
    } else {
      out.push_back({offset_[p], offset_[p + 1]});
    }
  }
  return out;
}

}  // namespace quendrel
