#include "search/fuzzy_match.h"

#include <algorithm>
#include <cstddef>
#include <limits>

#include "search/byte_scan.h"
#include "search/fuzzy_text.h"

namespace quendrel {

using namespace fuzzy;

static_assert(GAP_EXTENSION == -1, "best_scattered keeps the best start as score + position");

namespace {

constexpr std::int64_t NONE = std::numeric_limits<std::int64_t>::min() / 4;
constexpr std::size_t MAX_MASKED_TERM = 64;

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

}  // namespace

std::uint64_t byte_bit(unsigned char lowered) {
  const auto c = static_cast<unsigned char>(lowered >= 'A' && lowered <= 'Z' ? lowered + ('a' - 'A') : lowered);
  if (c >= 'a' && c <= 'z') return std::uint64_t{1} << (c - 'a');
  if (c >= '0' && c <= '9') return std::uint64_t{1} << (26 + c - '0');
  if (c >= 0x80) return std::uint64_t{1} << 63;
  return std::uint64_t{1} << (36 + c % 27);
}

std::uint64_t byte_bits(std::string_view lowered) {
  std::uint64_t bits = 0;
  for (const char c : lowered) bits |= byte_bit(static_cast<unsigned char>(c));
  return bits;
}

FuzzyMatcher::FuzzyMatcher(const FuzzyPattern& pattern) {
  std::int64_t best = 0;
  for (const FuzzyTerm& term : pattern.terms) {
    Term t{term, {}, false};
    const std::size_t m = term.chars.size();
    if (m <= MAX_MASKED_TERM) {
      t.use_masks = true;
      t.ascii_masks.assign(128, 0);
      for (std::size_t i = 0; i < m; ++i) {
        if (term.chars[i] < 0x80) t.ascii_masks[term.chars[i]] |= std::uint64_t{1} << i;
      }
    }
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
  best_possible_.score = clamp32(best);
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

// The best placing of the term's characters in order. Best value of term position i placed
// at text position p, over the placings of positions 0..i: at_[i] holds it for the latest
// p where position i was placed (last_[i]); run_[i] the greatest value + p over the earlier
// ones, from which a gap to any later p costs the same GAP_START + (p - p' - 2) *
// GAP_EXTENSION. Each text position costs only the term positions holding its character.
std::optional<int> FuzzyMatcher::best_scattered(const Term& t) const {
  const FuzzyTerm& term = t.term;
  const std::vector<char32_t>& text = compared(term);
  const std::size_t m = term.chars.size();
  const std::size_t n = text.size();
  if (m > n) return std::nullopt;
  at_.assign(m, NONE);
  run_.assign(m, NONE);
  last_.assign(m, -2);
  std::int64_t best = NONE;

  const auto place = [&](std::size_t i, std::size_t p) {
    const std::int64_t bonus = bonus_[p];
    const auto pos = static_cast<std::int64_t>(p);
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
    if (i == m - 1) best = std::max(best, value);
  };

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
      // Latest term position first: each reads its predecessor's value from before this p.
      while (mask != 0) {
        const auto i = static_cast<std::size_t>(63 - __builtin_clzll(mask));
        mask &= ~(std::uint64_t{1} << i);
        place(i, p);
      }
    } else {
      for (std::size_t i = std::min(p, m - 1) + 1; i-- > 0;) {
        if (term.chars[i] == c) place(i, p);
      }
    }
  }
  if (best == NONE) return std::nullopt;
  return static_cast<int>(std::max<std::int64_t>(best, std::numeric_limits<int>::min() / 2));
}

std::optional<FuzzyRank> FuzzyMatcher::rank(std::string_view text) {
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
