// The key records of a Windows console input buffer, taken as Windows delivers them. Portable
// and pure, so that the tables are checked on every platform with synthetic records; the
// Windows console code fills a ConsoleKeyRecord from each KEY_EVENT_RECORD.
//
// What Windows does that a naive reader misses:
// - A character can come on a key release: Alt+Numpad typing, and a pasted character that is
//   not on the keyboard layout (the console types it as Alt+Numpad), arrive in the release of
//   Alt (VK_MENU) and in no press.
// - One record can stand for several presses: the console folds the repeats of a held key
//   that nobody has read yet into one record with a repeat count.
// - A character beyond U+FFFF comes as two records, one per UTF-16 half.
//
// Not thread-safe: a decoder belongs to the one reader of one input buffer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/key_event.h"

namespace quendrel::platform {

// The control-key state bits of a key record (dwControlKeyState).
namespace control_key {
inline constexpr std::uint32_t RIGHT_ALT = 0x0001;
inline constexpr std::uint32_t LEFT_ALT = 0x0002;
inline constexpr std::uint32_t RIGHT_CTRL = 0x0004;
inline constexpr std::uint32_t LEFT_CTRL = 0x0008;
inline constexpr std::uint32_t SHIFT = 0x0010;
inline constexpr std::uint32_t ALT = RIGHT_ALT | LEFT_ALT;
inline constexpr std::uint32_t CTRL = RIGHT_CTRL | LEFT_CTRL;
}  // namespace control_key

// The fields of a KEY_EVENT_RECORD that matter here.
struct ConsoleKeyRecord {
  bool key_down = true;
  std::uint16_t repeat_count = 1;
  std::uint16_t virtual_key = 0;
  char16_t character = 0;  // uChar.UnicodeChar: one UTF-16 code unit, 0 for none
  std::uint32_t control_state = 0;
  std::uint16_t scan_code = 0;
};

// One key press: the key, the whole character it produced (0 for none), the modifiers held.
struct ConsoleKey {
  std::uint16_t virtual_key = vk::NONE;
  char32_t character = 0;
  std::uint32_t control_state = 0;

  bool operator==(const ConsoleKey&) const = default;
};

class ConsoleKeyDecoder {
 public:
  // Appends the presses `record` stands for: a press once per repeat (at least once); the
  // release of Alt with a character once, as that character alone; nothing for any other
  // release. The two halves of a character beyond U+FFFF give one key with the whole
  // character; a half without its other half gives nothing.
  void decode(const ConsoleKeyRecord& record, std::vector<ConsoleKey>& out);

 private:
  char16_t high_surrogate_ = 0;  // first half of a character still waiting for its second
};

// The key as the search screen takes it (ASCII characters also in `character`).
KeyEvent to_key_event(const ConsoleKey& key);

// Appends what a terminal would send for `key`: its character as UTF-8 (after ESC when Alt
// alone is held: Alt+key), or, for a key without a character, its xterm sequence (cursor and
// editing keys, F1 to F12, with the modifier parameter when Shift, Alt or Ctrl is held;
// Ctrl+Space as NUL). Backspace is DEL, as terminals send it. Keys with no sequence (a
// modifier pressed alone) append nothing.
void append_terminal_input(const ConsoleKey& key, std::string& out);

// Appends `record` as win32-input-mode key events ("ESC [ Vk ; Sc ; Uc ; Kd ; Cs ; Rc _"),
// the form a pseudo console that asked for it ("ESC [ ? 9001 h") turns back into the very
// record: one event per press of a repeated key (each with a repeat count of 1), and the
// release too.
void append_win32_input(const ConsoleKeyRecord& record, std::string& out);

}  // namespace quendrel::platform
