// Which texts of the in-memory copy a search may list: all but the ones deleted during this
// run, and those a further rule admits. Every kind of search asks it for each text it would list, so that a rule about the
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
  // A further rule a text must pass (by entry index): a row filter's, for instance.
  struct Rule {
    const void* context = nullptr;
    bool (*admits)(const void* context, std::uint32_t index) = nullptr;
    // Moves on whenever what the rule admits changes; 0 for no rule.
    std::uint32_t revision = 0;
  };

  // `hidden`: command texts, byte for byte. Both must outlive the filter.
  EntryFilter(const CommandSnapshot& snapshot, const std::vector<std::string>& hidden)
      : snapshot_(snapshot), hidden_(hidden) {}
  EntryFilter(const CommandSnapshot& snapshot, const std::vector<std::string>& hidden, Rule rule)
      : snapshot_(snapshot), hidden_(hidden), rule_(rule) {}

  // Moves on whenever what the filter admits may have changed (texts are only ever hidden).
  std::uint64_t revision() const { return (std::uint64_t{rule_.revision} << 32) | hidden_.size(); }

  bool admits(std::uint32_t index) const {
    if (rule_.admits != nullptr && !rule_.admits(rule_.context, index)) return false;
    if (hidden_.empty()) return true;
    const CommandSnapshot::Entry& e = snapshot_.entry(index);
    return std::none_of(hidden_.begin(), hidden_.end(),
                        [&](const std::string& cmd) { return snapshot_.same_original(e, cmd); });
  }

 private:
  const CommandSnapshot& snapshot_;
  const std::vector<std::string>& hidden_;
  Rule rule_;
};

}  // namespace quendrel
