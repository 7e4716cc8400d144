// Which bytes of a listed command the query matched, so that the row can show them: in the
// simple mode every occurrence of the query, in the token mode the beginnings of the
// command's tokens that the query's tokens are prefixes of (both fold ASCII letters only, as
// those searches do), in the fuzzy mode the characters that gave the command its rank.
// Pure; thread-safe.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "search/byte_range.h"

namespace quendrel {

// The matched parts of `cmd`, sorted and disjoint; empty for an empty query. Only the first
// `scan_limit` bytes are searched for the start of a match (the rest is never on screen).
// In the token mode a command that the token search did not find (the search then fell back
// to the substring) gets the substring's occurrences instead. The fuzzy mode looks at the
// command's first FuzzyMatcher::MAX_RANGES_CHARS characters, whatever `scan_limit`.
std::vector<ByteRange> match_ranges(std::string_view cmd, std::string_view query,
                                    SearchMode mode, std::size_t scan_limit);

}  // namespace quendrel
