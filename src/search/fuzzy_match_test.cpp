// The fuzzy pattern's words, and the matcher against a slow reference written here: every
// placing of every term tried one by one, on random texts of letters in both cases, word
// separators, non-ASCII letters and bytes that are no UTF-8 at all.
#include "search/fuzzy_match.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "search/fuzzy_pattern.h"
#include "search/fuzzy_text.h"

namespace quendrel {
namespace {

using fuzzy::char_class;
using fuzzy::CharClass;

std::string kind_name(TermKind kind) {
  switch (kind) {
    case TermKind::Fuzzy: return "fuzzy";
    case TermKind::Substring: return "substring";
    case TermKind::Prefix: return "prefix";
    case TermKind::Suffix: return "suffix";
    case TermKind::Whole: return "whole";
  }
  return "?";
}

// A term as "kind[!][=]chars" (! negated, = case-sensitive), chars as UTF-8.
std::string describe(const FuzzyTerm& t) {
  std::string out = kind_name(t.kind) + (t.negated ? "!" : "") + (t.case_sensitive ? "=" : "") + ":";
  for (char32_t c : t.chars) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += "<" + std::to_string(static_cast<unsigned>(c)) + ">";
    }
  }
  return out;
}

std::vector<std::string> describe(const FuzzyPattern& p) {
  std::vector<std::string> out;
  for (const FuzzyTerm& t : p.terms) out.push_back(describe(t));
  return out;
}

TEST(FuzzyPattern, WordsAndTheirMarks) {
  struct Case {
    const char* query;
    std::vector<std::string> terms;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {"   ", {}},
      {"gcam", {"fuzzy:gcam"}},
      {"git  co", {"fuzzy:git", "fuzzy:co"}},
      {"'exact", {"substring:exact"}},
      {"^pre", {"prefix:pre"}},
      {"suf$", {"suffix:suf"}},
      {"^all$", {"whole:all"}},
      {"!not", {"substring!:not"}},
      {"!^not", {"prefix!:not"}},
      {"!not$", {"suffix!:not"}},
      {"!'not", {"substring!:not"}},
      {"'suf$", {"suffix:suf"}},
      {"Git", {"fuzzy=:Git"}},                       // a capital: case-sensitive
      {"git Co", {"fuzzy:git", "fuzzy=:Co"}},         // per word
      {"caf\xc3\xa9", {"fuzzy:caf<233>"}},
      {"CAF\xc3\x89", {"fuzzy=:CAF<201>"}},
      {"\xc3\x89t\xc3\xa9", {"fuzzy=:<201>t<233>"}},  // a capital beyond ASCII counts too
      {"\xd0\x94\xd0\xb0", {"fuzzy=:<1044><1072>"}},  // Cyrillic
      {"! ^ ' !^ $", {"fuzzy:$"}},                     // marks alone are no terms, but "$" is text
      {"a\\ b", {"fuzzy:a b"}},
      {"price\\$", {"fuzzy:price$"}},
      {"a\\b", {"fuzzy:a\\b"}},
      {"x\xff", {"fuzzy:x<1114367>"}},  // a byte that is no UTF-8 stands for itself
  };
  for (const Case& c : cases) {
    EXPECT_EQ(describe(parse_fuzzy_pattern(c.query)), c.terms) << c.query;
  }
  // What the cheap test needs: the ASCII characters in order, lower-cased.
  const FuzzyTerm term = parse_fuzzy_pattern("Caf\xc3\xa9X").terms.at(0);
  EXPECT_EQ(term.ascii, "cafx");
  EXPECT_FALSE(term.all_ascii);
}

TEST(FuzzyPattern, AQueryNarrowsTheOnesItGrewFrom) {
  struct Case {
    const char* narrower;
    const char* wider;
    bool narrows;
  };
  const std::vector<Case> cases = {
      {"gcam", "gca", true},
      {"gca m", "gca", true},
      {"gca", "gcam", false},
      {"git st", "git", true},
      {"gitst", "gits", true},
      {"Gits", "gits", true},    // case-sensitive is narrower
      {"gits", "Gits", false},
      {"'stat", "sta", true},    // a substring is also in order
      {"sta", "'sta", false},
      {"'status", "'stat", true},
      {"^gitx", "^git", true},
      {"^git", "^gitx", false},
      {"^git$", "^gi", true},
      {"logs$", "gs$", true},
      {"!git", "!gi", false},    // excluding more is wider
      {"!gi", "!git", true},
      {"x !gi", "!git", true},
      {"", "a", false},
      {"a", "", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(narrows(parse_fuzzy_pattern(c.narrower), parse_fuzzy_pattern(c.wider)), c.narrows)
        << c.narrower << " vs " << c.wider;
  }
}

// The reference: the text as characters with their bonuses, and every placing of a term.
struct RefText {
  std::vector<char32_t> raw;
  std::vector<int> bonus;
  std::vector<std::size_t> offset;  // byte offset of each character

  explicit RefText(std::string_view text) {
    text = text.substr(0, text.find('\0'));
    CharClass previous = CharClass::White;
    for (std::size_t pos = 0; pos < text.size();) {
      const fuzzy::DecodedChar c = fuzzy::decode_char(text, pos);
      raw.push_back(c.code_point);
      bonus.push_back(fuzzy::bonus_between(previous, char_class(c.code_point)));
      offset.push_back(pos);
      previous = char_class(c.code_point);
      pos += c.length;
    }
  }

  bool same(const FuzzyTerm& term, std::size_t i, std::size_t p) const {
    const char32_t c = term.case_sensitive ? raw[p] : fuzzy::fold_case(raw[p]);
    return c == term.chars[i];
  }

  // The score of placing the term's characters at `positions`, straight from the rules.
  static int score(const std::vector<int>& bonus, const std::vector<std::size_t>& positions) {
    int total = 0;
    for (std::size_t i = 0; i < positions.size(); ++i) {
      const int b = bonus[positions[i]];
      total += fuzzy::MATCH;
      if (i == 0) {
        total += 2 * b;
      } else if (positions[i] == positions[i - 1] + 1) {
        total += b >= 8 ? b : 4;
      } else {
        const int gap = static_cast<int>(positions[i] - positions[i - 1] - 1);
        total += b - 3 - (gap - 1);
      }
    }
    return total;
  }

  // Best score over the placings that `accept` takes, by trying each one.
  template <typename Accept>
  std::optional<int> best(const FuzzyTerm& term, Accept accept) const {
    std::optional<int> found;
    std::vector<std::size_t> positions;
    const auto place = [&](auto& self, std::size_t i, std::size_t from) -> void {
      if (i == term.chars.size()) {
        if (!accept(positions)) return;
        const int s = score(bonus, positions);
        if (!found || s > *found) found = s;
        return;
      }
      for (std::size_t p = from; p < raw.size(); ++p) {
        if (!same(term, i, p)) continue;
        positions.push_back(p);
        self(self, i + 1, p + 1);
        positions.pop_back();
      }
    };
    place(place, 0, 0);
    return found;
  }
};

bool contiguous(const std::vector<std::size_t>& p) {
  for (std::size_t i = 1; i < p.size(); ++i) {
    if (p[i] != p[i - 1] + 1) return false;
  }
  return true;
}

// The rank by the rules: a term found as written its kind's way takes its best such placing,
// a plain term not found so takes its best placing of all.
std::optional<FuzzyRank> reference_rank(const FuzzyPattern& pattern, std::string_view text) {
  const RefText ref(text);
  const std::size_t n = ref.raw.size();
  FuzzyRank rank;
  for (const FuzzyTerm& term : pattern.terms) {
    const std::size_t m = term.chars.size();
    const auto as_written = [&](const std::vector<std::size_t>& p) {
      if (!contiguous(p)) return false;
      switch (term.kind) {
        case TermKind::Prefix: return p.front() == 0;
        case TermKind::Suffix: return p.back() == n - 1;
        case TermKind::Whole: return p.front() == 0 && m == n;
        default: return true;
      }
    };
    const std::optional<int> written = ref.best(term, as_written);
    if (term.negated) {
      if (written) return std::nullopt;
      continue;
    }
    if (written) {
      ++rank.exact_terms;
      rank.score += *written;
      continue;
    }
    if (term.kind != TermKind::Fuzzy) return std::nullopt;
    const std::optional<int> any = ref.best(term, [](const std::vector<std::size_t>&) { return true; });
    if (!any) return std::nullopt;
    rank.score += *any;
  }
  return rank;
}

class RandomTexts {
 public:
  explicit RandomTexts(std::uint32_t seed) : rng_(seed) {}

  // Half of them ASCII only, which the matcher ranks on a path of its own.
  std::string text(std::size_t max_chars) {
    std::string out;
    const std::size_t n = pick(max_chars + 1);
    const std::size_t pieces = pick(2) == 0 ? ASCII_PIECES : std::size(PIECES);
    for (std::size_t i = 0; i < n; ++i) out += PIECES[pick(pieces)];
    if (pick(8) == 0) {
      // A long one, past the 64 bytes the matcher looks at at once, with few characters that
      // a query holds (trying every placing stays cheap).
      std::string filler(50 + pick(150), 'x');
      for (std::size_t i = 0; i < 4; ++i) filler.insert(pick(filler.size() + 1), PIECES[pick(pieces)]);
      out = pick(2) == 0 ? out + filler : filler + out;
    }
    if (pick(20) == 0) out.insert(pick(out.size() + 1), 1, '\0');
    return out;
  }

  // A query of one to three words, some with marks, drawn from the same pieces (spaces
  // inside a word made "\ ").
  std::string query(bool marks = true) {
    std::string out;
    const std::size_t words = 1 + pick(3);
    const std::size_t pieces = pick(2) == 0 ? ASCII_PIECES : std::size(PIECES);
    for (std::size_t w = 0; w < words; ++w) {
      if (w != 0) out += ' ';
      const std::size_t mark = marks ? pick(10) : 9;
      if (mark == 0) out += '!';
      if (mark == 1) out += '\'';
      if (mark == 2) out += '^';
      const std::size_t n = 1 + pick(3);
      for (std::size_t i = 0; i < n; ++i) {
        const std::string piece = PIECES[pick(pieces)];
        out += piece == " " ? "\\ " : piece;
      }
      if (mark == 3) out += '$';
    }
    return out;
  }

  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }

 private:
  static constexpr const char* PIECES[] = {
      "a", "b", "a", "b", "c", "A", "B", "ab", " ", "-", "/", "_", ".", "1", "\"",
      "\xc3\xa9", "\xc3\x89", "\xd0\xb4", "\xd0\x94", "\xff", "\xc3",
  };
  static constexpr std::size_t ASCII_PIECES = 15;  // the first ones
  std::mt19937 rng_;
};

TEST(FuzzyMatch, RanksAsTheRulesSayOnRandomTexts) {
  RandomTexts random(20261217);
  std::size_t matched = 0;
  std::size_t scattered = 0;
  std::size_t below = 0;
  std::size_t quick = 0;
  for (int round = 0; round < 10000; ++round) {
    const std::string query = random.query();
    const FuzzyPattern pattern = parse_fuzzy_pattern(query);
    FuzzyMatcher matcher(pattern);
    for (int t = 0; t < 5; ++t) {
      const std::string text = random.text(12);
      const std::optional<FuzzyRank> expected = reference_rank(pattern, text);
      const std::optional<FuzzyRank> got = matcher.rank(text);
      ASSERT_EQ(got.has_value(), expected.has_value()) << "query '" << query << "' text '" << text << "'";
      std::string lowered = text;
      for (char& c : lowered) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
      if (!expected) {
        if (matcher.quick() && text.size() <= FuzzyMatcher::QUICK_BYTES && lowered == text &&
            text.find('\0') == std::string::npos &&
            std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
          const std::string padded = text + std::string(FuzzyMatcher::QUICK_BYTES, 'a');
          EXPECT_FALSE(matcher.quick_rank(std::string_view(padded.data(), text.size()))) << query << " / " << text;
        }
        continue;
      }
      ++matched;
      if (expected->exact_terms < matcher.best_possible().exact_terms) ++scattered;
      EXPECT_EQ(got->exact_terms, expected->exact_terms) << "query '" << query << "' text '" << text << "'";
      EXPECT_EQ(got->score, expected->score) << "query '" << query << "' text '" << text << "'";
      EXPECT_LE(*got, matcher.best_possible()) << "query '" << query << "' text '" << text << "'";
      // The cheap test lets every match through.
      EXPECT_TRUE(matcher.may_match(lowered)) << "query '" << query << "' text '" << text << "'";
      EXPECT_EQ(matcher.rank_lowered(lowered, text), expected) << query << " / " << text;
      EXPECT_EQ(byte_bits(lowered) & matcher.required_bits(), matcher.required_bits()) << query << " / " << text;
      // The quick bound never falls below the rank, and the quick rank is the rank, for the
      // short ASCII texts they take (read from a buffer with room after the text).
      if (matcher.quick() && text.size() <= FuzzyMatcher::QUICK_BYTES &&
          text.find('\0') == std::string::npos &&
          std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string padded = lowered + std::string(FuzzyMatcher::QUICK_BYTES, 'a');
        const std::string_view view(padded.data(), lowered.size());
        const std::optional<FuzzyRank> bound = matcher.quick_bound(view, lowered != text);
        ASSERT_TRUE(bound.has_value()) << query << " / " << text;
        EXPECT_LE(*expected, *bound) << query << " / " << text;
        ++quick;
        if (lowered == text) {
          EXPECT_EQ(matcher.quick_rank(view), expected) << query << " / " << text;
        }
      }
      // A scan's bar: a text told to be below it must really be, one ranked must be exact.
      for (const int delta : {-20, -1, 0, 1, 20}) {
        const FuzzyRank bar{expected->exact_terms, expected->score + delta};
        FuzzyRank above;
        switch (matcher.rank_above(lowered, text, &bar, above)) {
          case FuzzyMatcher::Outcome::Matched:
            EXPECT_EQ(above, *expected) << query << " / " << text << " bar " << delta;
            break;
          case FuzzyMatcher::Outcome::Below:
            EXPECT_LE(*expected, above) << query << " / " << text << " bar " << delta;
            EXPECT_LE(above, bar) << query << " / " << text << " bar " << delta;
            ++below;
            break;
          case FuzzyMatcher::Outcome::NotMatched:
            ADD_FAILURE() << query << " / " << text << " bar " << delta;
        }
      }
    }
  }
  EXPECT_GT(below, 1000u);
  EXPECT_GT(quick, 1000u);
  // The tables above must have been exercised: many matches, scattered ones among them.
  EXPECT_GT(matched, 3000u);
  EXPECT_GT(scattered, 300u);
}

// A query typed further (a character more in its last term, a term more) ranks a text at
// most rank_growth above the query before: the scan keeps texts out on that bound.
TEST(FuzzyMatch, TypingFurtherRaisesTheRankAtMostByTheGrowth) {
  RandomTexts random(99);
  std::size_t checked = 0;
  for (int round = 0; round < 6000; ++round) {
    // Without marks but sometimes a substring or a prefix; grown by a character or two, or
    // by a word.
    const std::string mark = random.pick(4) == 0 ? (random.pick(2) == 0 ? "'" : "^") : "";
    const std::string query = mark + random.query(/*marks=*/false);
    const std::string more = random.query(/*marks=*/false);
    const std::string further = query + (random.pick(3) == 0 ? " " + more : more.substr(0, more.find(' ')));
    const FuzzyPattern before = parse_fuzzy_pattern(query);
    const FuzzyPattern after = parse_fuzzy_pattern(further);
    const std::optional<FuzzyRank> growth = rank_growth(before, after);
    if (!growth) continue;
    EXPECT_TRUE(narrows(after, before)) << query << " -> " << further;
    FuzzyMatcher was(before);
    FuzzyMatcher is(after);
    for (int t = 0; t < 8; ++t) {
      const std::string text = random.text(24);
      const std::optional<FuzzyRank> now = is.rank(text);
      if (!now) continue;
      const std::optional<FuzzyRank> then = was.rank(text);
      ASSERT_TRUE(then.has_value()) << query << " -> " << further << " / " << text;
      EXPECT_LE(*now, (FuzzyRank{then->exact_terms + growth->exact_terms, then->score + growth->score}))
          << query << " -> " << further << " / " << text;
      ++checked;
    }
  }
  EXPECT_GT(checked, 1000u);
  // Where the bound is reached: the character added starts a word one character after its
  // predecessor, or follows one that is no word character.
  for (const auto& [from, to, text] : std::vector<std::tuple<const char*, const char*, const char*>>{
           {"g", "gc", "g c"}, {"g", "gc", "g/c"}, {"gi", "git", "gi t"}, {"'g", "'gc", "x gc"}, {"-", "-a", "x -a"},
           {"^g", "^gc", "gc x"}, {"g", "g c", "c g"}}) {
    const FuzzyPattern before = parse_fuzzy_pattern(from);
    const FuzzyPattern after = parse_fuzzy_pattern(to);
    const std::optional<FuzzyRank> growth = rank_growth(before, after);
    ASSERT_TRUE(growth.has_value()) << from << " -> " << to;
    const std::optional<FuzzyRank> now = FuzzyMatcher(after).rank(text);
    const std::optional<FuzzyRank> then = FuzzyMatcher(before).rank(text);
    ASSERT_TRUE(now && then) << from << " -> " << to << " / " << text;
    EXPECT_LE(*now, (FuzzyRank{then->exact_terms + growth->exact_terms, then->score + growth->score}))
        << from << " -> " << to << " / " << text;
  }
  // Not a query typed further: a term changed, a mark added, a suffix grown, one removed.
  for (const auto& [from, to] : std::vector<std::pair<const char*, const char*>>{
           {"git st", "gat st"}, {"git", "'git"}, {"ab$", "abc$"}, {"git st", "git"}, {"!ab", "!abc"}}) {
    EXPECT_FALSE(rank_growth(parse_fuzzy_pattern(from), parse_fuzzy_pattern(to))) << from << " -> " << to;
  }
}

// The underlined characters of a one-term query are a best placing: their score is the
// rank's.
TEST(FuzzyMatch, RangesShowABestPlacing) {
  RandomTexts random(7);
  std::size_t checked = 0;
  for (int round = 0; round < 10000; ++round) {
    std::string query = random.query();
    const FuzzyPattern pattern = parse_fuzzy_pattern(query);
    if (pattern.terms.size() != 1 || pattern.terms[0].negated) continue;
    FuzzyMatcher matcher(pattern);
    const std::string text = random.text(14);
    const std::optional<FuzzyRank> rank = matcher.rank(text);
    const std::vector<ByteRange> ranges = matcher.ranges(text);
    ASSERT_EQ(rank.has_value(), !ranges.empty()) << query << " / " << text;
    if (!rank) continue;
    const RefText ref(text);
    std::vector<std::size_t> positions;
    for (std::size_t c = 0; c < ref.offset.size(); ++c) {
      for (const ByteRange& r : ranges) {
        if (ref.offset[c] >= r.begin && ref.offset[c] < r.end) positions.push_back(c);
      }
    }
    ASSERT_EQ(positions.size(), pattern.terms[0].chars.size()) << query << " / " << text;
    EXPECT_EQ(RefText::score(ref.bonus, positions), rank->score) << query << " / " << text;
    ++checked;
  }
  EXPECT_GT(checked, 200u);
}

TEST(FuzzyMatch, RangesCoverWholeCharactersOfEveryTerm) {
  struct Case {
    const char* query;
    std::string text;
    std::vector<ByteRange> ranges;
  };
  const std::vector<Case> cases = {
      {"gcam", "git commit -am x", {{0, 1}, {4, 5}, {12, 14}}},
      {"'mit", "git commit -am x", {{7, 10}}},
      {"^git com", "git commit", {{0, 3}, {4, 7}}},
      {"x$", "git commit -am x", {{15, 16}}},
      {"caf\xc3\xa9", "echo CAF\xc3\x89!", {{5, 10}}},
      {"git !push", "git status", {{0, 3}}},
      {"git !stat", "git status", {}},
      {"zz", "git status", {}},
      {"st", std::string("git\0status", 10), {}},  // nothing after a NUL
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FuzzyMatcher(parse_fuzzy_pattern(c.query)).ranges(c.text), c.ranges) << c.query;
  }
}

TEST(FuzzyText, CaseFoldingPairsAndClasses) {
  struct Case {
    char32_t capital;
    char32_t small;
  };
  const Case pairs[] = {{'A', 'a'}, {'Z', 'z'}, {0xC0, 0xE0}, {0xDE, 0xFE}, {0x100, 0x101},
                        {0x139, 0x13A}, {0x14A, 0x14B}, {0x178, 0xFF}, {0x17D, 0x17E}, {0x391, 0x3B1},
                        {0x3A9, 0x3C9}, {0x400, 0x450}, {0x410, 0x430}, {0x42F, 0x44F}};
  for (const Case& c : pairs) {
    EXPECT_EQ(fuzzy::fold_case(c.capital), c.small) << static_cast<unsigned>(c.capital);
    EXPECT_EQ(fuzzy::fold_case(c.small), c.small) << static_cast<unsigned>(c.small);
    EXPECT_EQ(char_class(c.capital), CharClass::Upper) << static_cast<unsigned>(c.capital);
    EXPECT_EQ(char_class(c.small), CharClass::Lower) << static_cast<unsigned>(c.small);
  }
  for (const char32_t alone : {char32_t{0xD7}, char32_t{0xDF}, char32_t{0x131}, char32_t{0x17F}, char32_t{0x3A2},
                               char32_t{0x4E2D}, char32_t{fuzzy::RAW_BYTE + 0xC3}}) {
    EXPECT_EQ(fuzzy::fold_case(alone), alone) << static_cast<unsigned>(alone);
  }
  EXPECT_EQ(char_class(0x4E2D), CharClass::Letter);
  EXPECT_EQ(char_class(0xA0), CharClass::White);
  EXPECT_EQ(char_class(fuzzy::RAW_BYTE + 0xFF), CharClass::NonWord);
  for (const char c : std::string("/-_.,:;|")) EXPECT_EQ(char_class(static_cast<char32_t>(c)), CharClass::Delimiter) << c;
}

}  // namespace
}  // namespace quendrel
