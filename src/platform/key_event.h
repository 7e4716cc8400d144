// One key press as the picker sees it, in the Windows console's vocabulary: a virtual-key
// code, the ASCII character the key produced (0 when it produced none or a character beyond
// ASCII) and the Unicode character it produced (0 when none). Both platforms deliver keys in
// this form, so key handling is written once.
// A plain value type; thread-safe.
#pragma once

#include <cstdint>

namespace quendrel::platform {

// Windows virtual-key codes of the keys we name.
namespace vk {
inline constexpr std::uint16_t NONE = 0x00;
inline constexpr std::uint16_t BACK = 0x08;
inline constexpr std::uint16_t TAB = 0x09;
inline constexpr std::uint16_t RETURN = 0x0D;
inline constexpr std::uint16_t ESCAPE = 0x1B;
inline constexpr std::uint16_t PRIOR = 0x21;  // Page Up
inline constexpr std::uint16_t NEXT = 0x22;   // Page Down
inline constexpr std::uint16_t END = 0x23;
inline constexpr std::uint16_t HOME = 0x24;
inline constexpr std::uint16_t LEFT = 0x25;
inline constexpr std::uint16_t UP = 0x26;
inline constexpr std::uint16_t RIGHT = 0x27;
inline constexpr std::uint16_t DOWN = 0x28;
inline constexpr std::uint16_t DELETE_KEY = 0x2E;
inline constexpr std::uint16_t KEY_C = 0x43;
}  // namespace vk

struct KeyEvent {
  std::uint16_t virtual_key = vk::NONE;
  unsigned char character = 0;
  // The whole character for keys beyond ASCII (é, 你, an emoji typed or pasted); for ASCII
  // keys either 0 or equal to `character`.
  char32_t unicode = 0;

  bool operator==(const KeyEvent&) const = default;
};

}  // namespace quendrel::platform
