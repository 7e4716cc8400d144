// Which bytes of a listed command the query matched, so that the row can show them: in the
// simple mode every occurrence of the query, in the token mode the beginnings of the
// command's tokens that the query's tokens are prefixes of. Matching folds ASCII letters only,
// as the search does. Pure; thread-safe.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "config/config.h"

namespace quendrel {

// Bytes [begin, end) of a command.
struct ByteRange {
  std::size_t begin = 0;
  std::size_t end = 0;

  bool operator==(const ByteRange&) const = default;
};

// The matched parts of `cmd`, sorted and disjoint; empty for an empty query. Only the first
// `scan_limit` bytes are searched for the start of a match (the rest is never on screen).
// In the token mode a command that the token search did not find (the search then fell back
// to the substring) gets the substring's occurrences instead.
std::vector<ByteRange> match_ranges(std::string_view cmd, std::string_view query,
                                    SearchMode mode, std::size_t scan_limit);

}  // namespace quendrel
