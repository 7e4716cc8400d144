// A fuzzy query taken apart into its terms, as a fuzzy finder's users write them: words
// separated by spaces, each of which must match. A plain word matches when its characters
// appear in order; 'word matches as a substring, ^word at the start, word$ at the end, ^word$
// the whole command; !word (also !^word, !word$) must not occur. "\ " is a space inside a word
// and "\$" a dollar at its end. A word left empty by its marks (a lone !, ' or ^) is no term.
// Each word is case-insensitive unless it holds a capital (smart case).
// Plain values; parse_fuzzy_pattern is pure and thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quendrel {

enum class TermKind : std::uint8_t { Fuzzy, Substring, Prefix, Suffix, Whole };

struct FuzzyTerm {
  TermKind kind = TermKind::Fuzzy;
  bool negated = false;
  bool case_sensitive = false;
  std::u32string chars;  // case-folded unless case_sensitive
  // The ASCII characters of `chars` in order, lower-cased: what the lower-cased copy of a
  // command must hold for the term to match (necessary, not sufficient).
  std::string ascii;
  bool all_ascii = true;  // `ascii` is the whole term

  bool operator==(const FuzzyTerm&) const = default;
};

struct FuzzyPattern {
  std::vector<FuzzyTerm> terms;

  bool operator==(const FuzzyPattern&) const = default;
};

FuzzyPattern parse_fuzzy_pattern(std::string_view query);

// Whether every command that matches `narrower` also matches `wider`, judged from the terms
// alone (false when that cannot be told cheaply). A query that grows by typing narrows the
// one before it.
bool narrows(const FuzzyPattern& narrower, const FuzzyPattern& wider);

}  // namespace quendrel
