// Which texts of the in-memory copy a search may list: all but the ones deleted during this
// run. Every kind of search asks it for each text it would list, so that a rule about the
// rows behind a text (where or when they ran) has one place to join.
// Reads the copy; used on the searching thread only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "search/command_snapshot.h"

namespace quendrel {

class EntryFilter {
 public:
  // `hidden`: command texts, byte for byte. Both must outlive the filter.
  EntryFilter(const CommandSnapshot& snapshot, const std::vector<std::string>& hidden)
      : snapshot_(snapshot), hidden_(hidden) {}

  // Moves on whenever what the filter admits may have changed (texts are only ever hidden).
  std::size_t revision() const { return hidden_.size(); }

  bool admits(std::uint32_t index) const {
    if (hidden_.empty()) return true;
    const CommandSnapshot::Entry& e = snapshot_.entry(index);
    return std::none_of(hidden_.begin(), hidden_.end(),
                        [&](const std::string& cmd) { return snapshot_.same_original(e, cmd); });
  }

 private:
  const CommandSnapshot& snapshot_;
  const std::vector<std::string>& hidden_;
};

}  // namespace quendrel
