#include "cmd_module/alt_screen_scanner.h"

namespace quendrel {

std::optional<bool> AltScreenScanner::scan(std::string_view chunk) {
  std::string window = tail_;
  window.append(chunk);
  std::optional<bool> result;
  if (window.size() >= ENTER.size()) {
    // The last switch in the window decides: a program may leave and another enter within
    // one chunk.
    const auto enter = window.rfind(ENTER);
    const auto leave = window.rfind(LEAVE);
    if (enter != std::string::npos && (leave == std::string::npos || enter > leave)) result = true;
    if (leave != std::string::npos && (enter == std::string::npos || leave > enter)) result = false;
  }
  tail_ = window.size() > TAIL_MAX ? window.substr(window.size() - TAIL_MAX) : window;
  return result;
}

}  // namespace quendrel
