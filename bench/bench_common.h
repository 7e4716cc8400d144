// Small helpers shared by the benchmark programs: argument words, a stopwatch and order
// statistics. Header-only; no state.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/config.h"

namespace quendrel::bench {

inline bool parse_format(std::string_view word, HistoryFormat& format) {
  if (word == "bash") format = HistoryFormat::Bash;
  else if (word == "zsh") format = HistoryFormat::Zsh;
  else if (word == "plain") format = HistoryFormat::Plain;
  else return false;
  return true;
}

inline double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The value below which `fraction` of `samples` lie (nearest rank); 0 for no samples.
inline double percentile(std::vector<double> samples, double fraction) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  auto rank = static_cast<std::size_t>(fraction * static_cast<double>(samples.size()) + 0.999999);
  rank = std::clamp<std::size_t>(rank, 1, samples.size());
  return samples[rank - 1];
}

struct QueryCase {
  const char* name;
  std::vector<std::string> keystrokes;  // the query after each keystroke
};

inline std::vector<std::string> typed(std::string_view query) {
  std::vector<std::string> prefixes;
  for (std::size_t n = 1; n <= query.size(); ++n) prefixes.emplace_back(query.substr(0, n));
  return prefixes;
}

// The queries of the search benchmarks, kept in step with bench/run_bench.py, which runs the
// peers on them.
inline std::vector<QueryCase> query_cases() {
  return {
      {"empty", {""}},  // the first frame's search, and the list after every cleared query
      {"letter", {"s"}},
      {"word", {"kubectl"}},
      {"two_words", {"docker run"}},
      {"typed_three_words", typed("git push origin")},
      {"no_match", {"zqxjvw"}},
      // Words that start no stored word: typos, and the initials a fuzzy finder's users type.
      {"typed_gitst", typed("gitst")},
      {"typed_dkrps", typed("dkrps")},
      {"typed_kgpo", typed("kgpo")},
      {"typed_gcam", typed("gcam")},
      {"typed_dkrm", typed("dkrm")},
  };
}

inline constexpr std::pair<SearchMode, const char*> SEARCH_KINDS[] = {
    {SearchMode::Simple, "simple"},
    {SearchMode::TokenIndex, "token"},
    {SearchMode::Fuzzy, "fuzzy"},
};

}  // namespace quendrel::bench
