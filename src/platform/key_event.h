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
inline constexpr std::uint16_t SHIFT = 0x10;
inline constexpr std::uint16_t CONTROL = 0x11;
inline constexpr std::uint16_t MENU = 0x12;  // Alt
inline constexpr std::uint16_t CAPITAL = 0x14;  // Caps Lock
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
inline constexpr std::uint16_t LWIN = 0x5B;
inline constexpr std::uint16_t RWIN = 0x5C;
inline constexpr std::uint16_t NUMLOCK = 0x90;
inline constexpr std::uint16_t SCROLL = 0x91;
inline constexpr std::uint16_t LSHIFT = 0xA0;  // up to RMENU 0xA5: the left and right Shift, Ctrl, Alt
}  // namespace vk

// Whether `virtual_key` is a modifier or lock key, which the Windows console reports as a
// press of its own before the key it modifies.
constexpr bool is_modifier_key(std::uint16_t virtual_key) {
  switch (virtual_key) {
    case vk::SHIFT: case vk::CONTROL: case vk::MENU: case vk::CAPITAL: case vk::LWIN:
    case vk::RWIN: case vk::NUMLOCK: case vk::SCROLL:
      return true;
    default:
      return virtual_key >= vk::LSHIFT && virtual_key <= vk::LSHIFT + 5;
  }
}

struct KeyEvent {
  std::uint16_t virtual_key = vk::NONE;
  unsigned char character = 0;
  // The whole character for keys beyond ASCII (é, 你, an emoji typed or pasted); for ASCII
  // keys either 0 or equal to `character`.
  char32_t unicode = 0;

  bool operator==(const KeyEvent&) const = default;
};

}  // namespace quendrel::platform
