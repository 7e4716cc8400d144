/*
 * Parses a fuzzy query into terms and tells whether one parsed pattern implies another. The query
 * is split into words on unescaped spaces, and each word's marks set its kind and negation. Its
 * characters are then stored, folded unless a capital makes the term case-sensitive, along with a
 * lower-cased ASCII copy. narrows holds when each term of the wider pattern is implied by some
 * term of the narrower one, checked pairwise by term_implies.
 */
#include "search/fuzzy_pattern.h"

#include <algorithm>
#include <optional>

#include "search/fuzzy_text.h"

namespace quendrel {
namespace {

// The words of the query, with "\ " taken as a space inside a word.
std::vector<std::string> split_words(std::string_view query) {
  std::vector<std::string> words;
  std::string word;
  for (std::size_t i = 0; i < query.size(); ++i) {
    if (query[i] == '\\' && i + 1 < query.size() && query[i + 1] == ' ') {
      word += ' ';
      ++i;
    } else if (query[i] == ' ') {
      // Runs of spaces yield no empty words.
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word += query[i];
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

std::optional<FuzzyTerm> parse_term(std::string_view word) {
  FuzzyTerm term;
  if (word.starts_with('!')) {
    term.negated = true;
    term.kind = TermKind::Substring;  // "must not hold" means not as it is written
    word.remove_prefix(1);
  }
  std::string text(word);
  // A lone "$" stays literal text; for "a\$", the backslash is dropped and the dollar kept.
  if (text != "$" && text.ends_with('$')) {
    if (text.ends_with("\\$")) {
      text.erase(text.size() - 2, 1);
    } else {
      term.kind = TermKind::Suffix;
      text.pop_back();
    }
  }
  if (text.starts_with('\'')) {
    if (term.kind != TermKind::Suffix) term.kind = TermKind::Substring;
    text.erase(0, 1);
  } else if (text.starts_with('^')) {
    // The dollar was already stripped, so "^ab$" becomes a Whole term with text "ab".
    term.kind = term.kind == TermKind::Suffix ? TermKind::Whole : TermKind::Prefix;
    text.erase(0, 1);
  }
  // A word that is only marks, such as "!" or "^", yields no term.
  if (text.empty()) return std::nullopt;

  for (std::size_t pos = 0; pos < text.size();) {
    const fuzzy::DecodedChar c = fuzzy::decode_char(text, pos);
    term.chars.push_back(c.code_point);
    // Case sensitivity is settled over every character before the folding loop below relies on it.
    term.case_sensitive = term.case_sensitive || fuzzy::is_capital(c.code_point);
    pos += c.length;
  }
  for (char32_t& c : term.chars) {
    const char32_t folded = fuzzy::fold_case(c);
    if (!term.case_sensitive) c = folded;
    // `ascii` takes folded characters even for a case-sensitive term; any character at or above
    // 0x80 leaves it partial.
    if (folded < 0x80) {
      term.ascii += static_cast<char>(folded);
    } else {
      term.all_ascii = false;
    }
  }
  return term;
}

// `chars` as compared with a term of the given case sensitivity.
std::u32string compared(const FuzzyTerm& term, bool case_sensitive) {
  std::u32string chars = term.chars;
  if (!case_sensitive) {
    for (char32_t& c : chars) c = fuzzy::fold_case(c);
  }
  return chars;
}

bool is_subsequence(std::u32string_view small, std::u32string_view big) {
  std::size_t i = 0;
  for (char32_t c : big) {
    // Greedy in-order matching: "ac" is a subsequence of "abc".
    if (i < small.size() && small[i] == c) ++i;
  }
  return i == small.size();
}

// Whether a command matching `n` always matches `w`.
bool term_implies(const FuzzyTerm& n, const FuzzyTerm& w) {
  if (n.negated != w.negated) return false;
  // A case-insensitive `n` can match texts that a case-sensitive `w` rejects.
  if (w.case_sensitive && !n.case_sensitive) return false;
  // `n` is folded when `w` is case-insensitive, so both sides compare alike.
  const std::u32string chars = compared(n, w.case_sensitive);
  const std::u32string_view nc = chars;
  const std::u32string_view wc = w.chars;
  if (w.negated) {
    // Not holding the shorter text means not holding any text that contains it.
    if (n.case_sensitive != w.case_sensitive) return false;
    // !ab implies !abc, since a text without "ab" cannot contain "abc"; here wc "abc" contains nc
    // "ab".
    if (n.kind == TermKind::Substring && w.kind == TermKind::Substring) return wc.find(nc) != wc.npos;
    return n.kind == w.kind && nc == wc;
  }
  switch (w.kind) {
    case TermKind::Fuzzy:
      return is_subsequence(wc, nc);  // every kind of term matches its characters in order
    case TermKind::Substring:
      // A fuzzy `n` ensures only order, not adjacency, so it cannot imply a substring.
      return n.kind != TermKind::Fuzzy && nc.find(wc) != nc.npos;
    case TermKind::Prefix:
      return (n.kind == TermKind::Prefix || n.kind == TermKind::Whole) && nc.starts_with(wc);
    case TermKind::Suffix:
      return (n.kind == TermKind::Suffix || n.kind == TermKind::Whole) && nc.ends_with(wc);
    case TermKind::Whole:
      return n.kind == TermKind::Whole && nc == wc;
  }
  return false;
}

}  // namespace

FuzzyPattern parse_fuzzy_pattern(std::string_view query) {
  FuzzyPattern pattern;
  for (const std::string& word : split_words(query)) {
    if (std::optional<FuzzyTerm> term = parse_term(word)) pattern.terms.push_back(std::move(*term));
  }
  return pattern;
}

bool narrows(const FuzzyPattern& narrower, const FuzzyPattern& wider) {
  // With no wider terms this is true; a wider term that no narrower term implies makes it false.
  return std::all_of(wider.terms.begin(), wider.terms.end(), [&](const FuzzyTerm& w) {
    return std::any_of(narrower.terms.begin(), narrower.terms.end(),
                       [&](const FuzzyTerm& n) { return term_implies(n, w); });
  });
}

}  // namespace quendrel
