// A terminal's size in character cells: the console the picker draws on and the pseudo
// terminal the recorder's shell runs in share it.
#pragma once

#include <cstdint>

namespace quendrel::platform {

struct TerminalSize {
  std::uint16_t columns = 0;
  std::uint16_t rows = 0;
  friend bool operator==(const TerminalSize&, const TerminalSize&) = default;
};

}  // namespace quendrel::platform
