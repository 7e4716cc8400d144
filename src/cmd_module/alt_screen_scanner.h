// Watches a terminal output stream for switches to and from the alternate screen buffer
// ("\e[?1049h" / "\e[?1049l"), which full-screen programs make. A switch split across two
// chunks is still seen: the last bytes of each chunk are kept for the next.
// Not thread-safe: one output relay owns a scanner.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quendrel {

class AltScreenScanner {
 public:
  static constexpr std::string_view ENTER = "\x1b[?1049h";  // switch to the alternate screen
  static constexpr std::string_view LEAVE = "\x1b[?1049l";  // back to the main screen
  static constexpr std::size_t TAIL_MAX = 8;

  // Scans the next chunk of output. Returns true when the alternate screen is now in use,
  // false when the main screen is, and nullopt when the chunk changes nothing.
  std::optional<bool> scan(std::string_view chunk);

 private:
  std::string tail_;
};

}  // namespace quendrel
