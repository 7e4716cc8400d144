// What the search screen lists: the commands of one filter mode (all, or those of this
// directory, repository, session or host), with the failed ones left out or not; and why a
// mode may have nothing to list. Plain values.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>

#include "config/config.h"
#include "search/command_details.h"

namespace quendrel {

struct ListFilter {
  FilterMode mode = FilterMode::All;
  bool hide_failed = false;

  bool operator==(const ListFilter&) const = default;
};

// The mode after `mode` in the order the screen's key cycles them: all, directory,
// repository, session, host, and all again.
FilterMode next_filter_mode(FilterMode mode);

// Why a filter mode may list nothing, for the status line to say.
enum class FilterGap {
  None,               // it lists what it finds
  NothingToFilterBy,  // no directory, session or host is known here
  NoContext,          // no stored command has a directory, session or host yet
};

// The context of the rows on screen, by row id; nothing for a row without one.
using DetailsById = std::unordered_map<std::int64_t, std::optional<CommandDetails>>;

}  // namespace quendrel
