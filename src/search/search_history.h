// The search over the stored history: substring mode and scored token-index mode.
// Stateless; runs on the caller's thread with the connection it is given.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"

struct sqlite3;

namespace quendrel {

struct SearchResult {
  std::int64_t id = 0;
  std::int64_t ts = 0;
  std::string source;
  std::string cmd;

  bool operator==(const SearchResult&) const = default;
};

// Best first, at most `limit` entries, no two with the same command text. Never fails
// loudly: a null connection or limit 0 gives an empty list, other failures a shorter one.
std::vector<SearchResult> search_history(sqlite3* db, std::string_view query, std::uint64_t limit,
                                         SearchMode mode);

}  // namespace quendrel
