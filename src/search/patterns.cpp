/*
 * Builds the SQL-side forms of a query: an escaped LIKE pattern and the exclusive upper bound of a
 * byte-prefix range.
 */
#include "search/patterns.h"

namespace quendrel {

std::string make_like_pattern(std::string_view query) {
  std::string pattern;
  pattern.reserve(query.size() + 2 + query.size() / 4);
  pattern.push_back('%');
  for (char c : query) {
    if (c == '%' || c == '_' || c == '\\') pattern.push_back('\\');
    pattern.push_back(c);
  }
  pattern.push_back('%');
  return pattern;
}

std::optional<std::string> prefix_upper_bound(std::string_view prefix) {
  std::string bound(prefix);
  while (!bound.empty() && static_cast<unsigned char>(bound.back()) == 0xFF) bound.pop_back();
  if (bound.empty()) return std::nullopt;
  bound.back() = static_cast<char>(static_cast<unsigned char>(bound.back()) + 1);
  return bound;
}

}  // namespace quendrel
