/*
 * Turns Windows console key records into whole key presses, and presses or records into the bytes
 * a terminal or a win32-input-mode pseudo console expects. The decoder holds a pending first
 * UTF-16 half between calls, so a character split over two records comes out once. to_key_event
 * and append_terminal_input work on the decoded ConsoleKey. append_win32_input works on the raw
 * record and needs no decoder state. The helpers in the anonymous namespace build the xterm CSI
 * and SS3 sequences, adding the modifier parameter where a modifier is held.
 */
#include "platform/console_keys.h"

#include <algorithm>

#include "platform/utf8.h"

namespace quendrel::platform {

namespace {

// UTF-16 surrogate ranges: the first half of a pair is 0xD800 to 0xDBFF and the second half is
// 0xDC00 to 0xDFFF.
bool high_surrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool low_surrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Virtual keys only this file names.
constexpr std::uint16_t VK_SPACE = 0x20;
constexpr std::uint16_t VK_INSERT = 0x2D;
constexpr std::uint16_t VK_F1 = 0x70;
constexpr std::uint16_t VK_F12 = 0x7B;

// xterm's modifier parameter: 1 + Shift 1 + Alt 2 + Ctrl 4; 1 means none.
int modifier_parameter(std::uint32_t state) {
  // Either Alt bit or either Ctrl bit counts, because ALT and CTRL cover both sides. Example:
  // Shift+Ctrl gives 1 + 1 + 4 = 6, and Shift+Alt gives 4.
  return 1 + ((state & control_key::SHIFT) != 0 ? 1 : 0) + ((state & control_key::ALT) != 0 ? 2 : 0) +
         ((state & control_key::CTRL) != 0 ? 4 : 0);
}

// "\e[" final, or "\e[1;m" final with modifiers; SS3 for F1 to F4 without them.
void letter_key(char final_byte, bool ss3, int modifier, std::string& out) {
  // With a modifier, F1 to F4 leave SS3 for the CSI form. Example: Shift+F3 gives ESC [1;2R rather
  // than ESC O R.
  if (modifier > 1) {
    out += "\x1b[1;" + std::to_string(modifier) + final_byte;
  } else {
    out += ss3 ? "\x1bO" : "\x1b[";
    out += final_byte;
  }
}

// Example: Ctrl+Delete is number 3 with modifier 5, which gives ESC [3;5~.
void tilde_key(int number, int modifier, std::string& out) {
  out += "\x1b[" + std::to_string(number);
  if (modifier > 1) out += ";" + std::to_string(modifier);
  out += '~';
}

}  // namespace

void ConsoleKeyDecoder::decode(const ConsoleKeyRecord& record, std::vector<ConsoleKey>& out) {
  ConsoleKey key{record.virtual_key, 0, record.control_state};
  // A repeat count of 0 is still one press.
  std::size_t presses = std::max<std::size_t>(record.repeat_count, 1);
  if (!record.key_down) {
    // Only Alt's release brings a character: what was typed on the numeric keypad while it
    // was held. It is that character alone, not an Alt combination.
    if (record.virtual_key != vk::MENU || record.character == 0) return;
    // The key becomes vk::NONE with the Alt bits cleared, so append_terminal_input sends the
    // character without an ESC prefix. Ctrl and Shift bits are kept.
    key = ConsoleKey{vk::NONE, 0, record.control_state & ~control_key::ALT};
    presses = 1;
  }
  const char16_t unit = record.character;
  // A first half emits nothing and replaces any half already waiting. Its repeat count is ignored:
  // the count on the second half's record decides how many keys come out.
  if (high_surrogate(unit)) {
    high_surrogate_ = unit;
    return;
  }
  if (low_surrogate(unit)) {
    // A second half with no first half waiting is dropped.
    if (high_surrogate_ == 0) return;
    // Example: 0xD83C then 0xDF89 gives 0x10000 + (0x3C << 10) + 0x389 = 0x1F389.
    key.character = 0x10000 + ((static_cast<char32_t>(high_surrogate_) - 0xD800) << 10) +
                    (static_cast<char32_t>(unit) - 0xDC00);
  } else {
    key.character = unit;
  }
  // Cleared after every other unit, so a first half followed by an ordinary key is lost even if
  // its second half arrives later.
  high_surrogate_ = 0;
  out.insert(out.end(), presses, key);
}

KeyEvent to_key_event(const ConsoleKey& key) {
  // Non-ASCII characters put 0 in the byte field and keep the whole character in the last field.
  return KeyEvent{key.virtual_key, static_cast<unsigned char>(key.character < 0x80 ? key.character : 0),
                  key.character};
}

void append_terminal_input(const ConsoleKey& key, std::string& out) {
  const std::uint32_t state = key.control_state;
  const bool ctrl = (state & control_key::CTRL) != 0;
  const bool alt = (state & control_key::ALT) != 0;
  const int modifier = modifier_parameter(state);
  // Cursor and editing keys are matched by virtual key first, whatever character the record
  // carried.
  switch (key.virtual_key) {
    case vk::UP: letter_key('A', false, modifier, out); return;
    case vk::DOWN: letter_key('B', false, modifier, out); return;
    case vk::RIGHT: letter_key('C', false, modifier, out); return;
    case vk::LEFT: letter_key('D', false, modifier, out); return;
    case vk::HOME: letter_key('H', false, modifier, out); return;
    case vk::END: letter_key('F', false, modifier, out); return;
    case VK_INSERT: tilde_key(2, modifier, out); return;
    case vk::DELETE_KEY: tilde_key(3, modifier, out); return;
    case vk::PRIOR: tilde_key(5, modifier, out); return;
    case vk::NEXT: tilde_key(6, modifier, out); return;
    // The record's character is not used here: plain Backspace sends 0x7F, Ctrl+Backspace sends
    // 0x08, and Alt adds a leading ESC.
    case vk::BACK:
      if (alt) out += '\x1b';
      out += ctrl ? '\x08' : '\x7f';
      return;
    case vk::TAB:
      if ((state & control_key::SHIFT) != 0) {
        out += "\x1b[Z";  // back-tab
        return;
      }
      // Plain Tab falls through to the character path, which sends its own character.
      break;
    case VK_SPACE:
      if (ctrl && !alt) {
        out += '\0';
        return;
      }
      // Ctrl+Alt+Space falls through to the character path, as AltGr.
      break;
  }
  // VK_F1 to VK_F12 are contiguous, so index runs from 0 to 11.
  if (key.virtual_key >= VK_F1 && key.virtual_key <= VK_F12) {
    // The first four entries are never read, because F1 to F4 use the letters P to S. Example: F5
    // (index 4) gives 15, so ESC [15~.
    static constexpr int TILDE_NUMBERS[] = {0, 0, 0, 0, 15, 17, 18, 19, 20, 21, 23, 24};
    const int index = key.virtual_key - VK_F1;
    if (index < 4)
      letter_key(static_cast<char>('P' + index), true, modifier, out);
    else
      tilde_key(TILDE_NUMBERS[index], modifier, out);
    return;
  }
  // Modifier keys pressed alone have no character and send nothing.
  if (key.character == 0) return;
  // Ctrl+Alt is AltGr on many layouts: its characters are typed, not Alt combinations.
  if (alt && !ctrl) out += '\x1b';
  // Control characters such as Ctrl+Z's 0x1A pass through as their own byte.
  append_utf8(out, key.character);
}

void append_win32_input(const ConsoleKeyRecord& record, std::string& out) {
  // The repeat field is always 1. Example: a press of A with scan code 0x1E gives ESC
  // [65;30;97;1;0;1_.
  const std::string event = "\x1b[" + std::to_string(record.virtual_key) + ';' + std::to_string(record.scan_code) +
                            ';' + std::to_string(static_cast<unsigned>(record.character)) + ';' +
                            (record.key_down ? "1" : "0") + ';' + std::to_string(record.control_state) + ";1_";
  // A release is sent once. A press is repeated per count, with a count of 0 taken as 1.
  const std::size_t events = record.key_down ? std::max<std::size_t>(record.repeat_count, 1) : 1;
  for (std::size_t i = 0; i < events; ++i) out += event;
}

}  // namespace quendrel::platform
