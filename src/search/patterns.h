// The SQL-side shapes of a query: the LIKE pattern of the substring search and the
// exclusive upper bound of a token-prefix range. Pure; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quendrel {

// "%" + `query` + "%", with "%", "_" and "\" escaped by a backslash so that they match
// themselves (the statements declare ESCAPE '\').
std::string make_like_pattern(std::string_view query);

// The least byte string greater than every string that starts with `prefix`: trailing 0xFF
// bytes dropped, then the last byte raised by one. Nothing when `prefix` is empty or made
// only of 0xFF bytes (no such bound exists).
std::optional<std::string> prefix_upper_bound(std::string_view prefix);

}  // namespace quendrel
