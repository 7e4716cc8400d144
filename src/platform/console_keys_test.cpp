/*
 * Checks the key decoder, the search-screen conversion and both key encoders against tables of
 * synthetic records, so they run on any platform without a console. Each decode case feeds its
 * records in order to a fresh decoder, so a pending surrogate cannot carry from one case to the
 * next. The encoder cases compare exact byte strings, one fresh output string per case.
 */
#include "platform/console_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quendrel::platform {
namespace {

using control_key::LEFT_ALT;
using control_key::LEFT_CTRL;
using control_key::RIGHT_ALT;
using control_key::SHIFT;

// Windows virtual-key values that the header does not name.
constexpr std::uint16_t VK_A = 0x41;
constexpr std::uint16_t VK_NUMPAD2 = 0x62;
constexpr std::uint16_t VK_NUMPAD3 = 0x63;
constexpr std::uint16_t VK_F1 = 0x70;
constexpr std::uint16_t VK_F5 = 0x74;
constexpr std::uint16_t VK_F12 = 0x7B;

// The scan code is left at 0 because the decoder never reads it.
ConsoleKeyRecord down(std::uint16_t vk, char16_t ch, std::uint32_t state = 0, std::uint16_t repeat = 1) {
  return {true, repeat, vk, ch, state, 0};
}
ConsoleKeyRecord up(std::uint16_t vk, char16_t ch, std::uint32_t state = 0) { return {false, 1, vk, ch, state, 0}; }

// One table row: a label for SCOPED_TRACE, the records in delivery order, and the keys expected
// from all of them together.
struct DecodeCase {
  const char* name;
  std::vector<ConsoleKeyRecord> records;
  std::vector<ConsoleKey> keys;
};

// The Alt+Numpad case shows each keypad release dropped. Only Alt's final release yields the
// character, as vk::NONE with no modifiers.
TEST(ConsoleKeyDecoder, TakesRecordsAsWindowsDeliversThem) {
  const std::vector<DecodeCase> cases = {
      {"press and release", {down(VK_A, 'a'), up(VK_A, 'a')}, {{VK_A, 'a', 0}}},
      {"repeat count", {down(vk::BACK, 8, 0, 3)}, {{vk::BACK, 8, 0}, {vk::BACK, 8, 0}, {vk::BACK, 8, 0}}},
      {"repeat count of a character", {down(VK_A, 'a', 0, 2), up(VK_A, 'a')}, {{VK_A, 'a', 0}, {VK_A, 'a', 0}}},
      {"repeat count 0 is one press", {down(vk::UP, 0, 0, 0)}, {{vk::UP, 0, 0}}},
      {"key without a character", {down(vk::LEFT, 0)}, {{vk::LEFT, 0, 0}}},
      // Alt held, 2 3 3 on the keypad, Alt released: the character comes with the release.
      {"Alt+Numpad",
       {down(vk::MENU, 0, LEFT_ALT), down(VK_NUMPAD2, 0, LEFT_ALT), up(VK_NUMPAD2, 0, LEFT_ALT),
        down(VK_NUMPAD3, 0, LEFT_ALT), up(VK_NUMPAD3, 0, LEFT_ALT), down(VK_NUMPAD3, 0, LEFT_ALT),
        up(VK_NUMPAD3, 0, LEFT_ALT), up(vk::MENU, u'\u00e9', 0)},
       {{vk::MENU, 0, LEFT_ALT}, {VK_NUMPAD2, 0, LEFT_ALT}, {VK_NUMPAD3, 0, LEFT_ALT}, {VK_NUMPAD3, 0, LEFT_ALT},
        {vk::NONE, U'\u00e9', 0}}},
      // A pasted character the layout has no key for, typed by the console as Alt+Numpad.
      {"pasted character on Alt's release", {down(vk::MENU, 0, LEFT_ALT), up(vk::MENU, u'\u4f60', LEFT_ALT)},
       {{vk::MENU, 0, LEFT_ALT}, {vk::NONE, U'\u4f60', 0}}},
      {"Alt released without a character", {down(vk::MENU, 0, LEFT_ALT), up(vk::MENU, 0)}, {{vk::MENU, 0, LEFT_ALT}}},
      {"other releases with a character", {up(VK_A, 'a'), up(vk::RETURN, '\r')}, {}},
      {"pair of halves", {down(0, 0xD83C), down(0, 0xDF89)}, {{0, U'\U0001F389', 0}}},
      {"pair of halves on Alt's releases", {up(vk::MENU, 0xD83D), up(vk::MENU, 0xDE00)}, {{vk::NONE, U'\U0001F600', 0}}},
      {"repeated pair", {down(0, 0xD83C, 0, 2), down(0, 0xDF89, 0, 2)}, {{0, U'\U0001F389', 0}, {0, U'\U0001F389', 0}}},
      {"second half alone", {down(0, 0xDF89), down(VK_A, 'a')}, {{VK_A, 'a', 0}}},
      {"first half alone", {down(0, 0xD83C), down(VK_A, 'a'), down(0, 0xDF89)}, {{VK_A, 'a', 0}}},
      {"Ctrl+Z is a character", {down(0x5A, 0x1A, LEFT_CTRL)}, {{0x5A, 0x1A, LEFT_CTRL}}},
  };
  // Each case gets a new decoder so that state left by one case does not affect the next.
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    ConsoleKeyDecoder decoder;
    std::vector<ConsoleKey> keys;
    // All of a case's records append to one vector, so pairs of halves and repeats are checked
    // across records.
    for (const ConsoleKeyRecord& record : c.records) decoder.decode(record, keys);
    EXPECT_EQ(keys, c.keys);
  }
}

TEST(ConsoleKeyDecoder, KeysForTheSearchScreen) {
  // ASCII fills both the byte and the wide field, é fills only the wide field, and a key without a
  // character fills neither.
  EXPECT_EQ(to_key_event({VK_A, 'a', 0}), (KeyEvent{VK_A, 'a', 'a'}));
  EXPECT_EQ(to_key_event({vk::NONE, U'\u00e9', 0}), (KeyEvent{vk::NONE, 0, U'\u00e9'}));
  EXPECT_EQ(to_key_event({vk::UP, 0, 0}), (KeyEvent{vk::UP, 0, 0}));
}

// The AltGr row (Ctrl+Right Alt) checks that Ctrl with Alt sends the character without an ESC
// prefix.
TEST(ConsoleKeyEncoding, KeysAsATerminalSendsThem) {
  const struct {
    ConsoleKey key;
    std::string bytes;
  } cases[] = {
      {{VK_A, 'a', 0}, "a"},
      {{VK_A, 'A', SHIFT}, "A"},
      {{vk::NONE, U'\u00e9', 0}, "\xc3\xa9"},
      {{0, U'\U0001F389', 0}, "\xf0\x9f\x8e\x89"},
      {{vk::RETURN, '\r', 0}, "\r"},
      {{vk::ESCAPE, 0x1b, 0}, "\x1b"},
      {{0x5A, 0x1A, LEFT_CTRL}, "\x1a"},
      {{0x43, 0x03, LEFT_CTRL}, "\x03"},
      {{VK_A, 'a', LEFT_ALT}, "\x1b" "a"},
      {{0x51, '@', LEFT_CTRL | RIGHT_ALT}, "@"},  // AltGr+Q on a German layout
      {{vk::BACK, 0x08, 0}, "\x7f"},
      {{vk::BACK, 0x7f, LEFT_CTRL}, "\x08"},
      {{vk::BACK, 0x08, LEFT_ALT}, "\x1b\x7f"},
      {{vk::TAB, '\t', 0}, "\t"},
      {{vk::TAB, '\t', SHIFT}, "\x1b[Z"},
      {{0x20, ' ', LEFT_CTRL}, std::string(1, '\0')},
      {{vk::UP, 0, 0}, "\x1b[A"},
      {{vk::DOWN, 0, 0}, "\x1b[B"},
      {{vk::RIGHT, 0, 0}, "\x1b[C"},
      {{vk::LEFT, 0, LEFT_CTRL}, "\x1b[1;5D"},
      {{vk::HOME, 0, 0}, "\x1b[H"},
      {{vk::END, 0, LEFT_CTRL}, "\x1b[1;5F"},
      {{vk::END, 0, SHIFT | LEFT_ALT}, "\x1b[1;4F"},
      {{0x2D, 0, 0}, "\x1b[2~"},
      {{vk::DELETE_KEY, 0, 0}, "\x1b[3~"},
      {{vk::DELETE_KEY, 0, LEFT_CTRL}, "\x1b[3;5~"},
      {{vk::PRIOR, 0, 0}, "\x1b[5~"},
      {{vk::NEXT, 0, 0}, "\x1b[6~"},
      {{VK_F1, 0, 0}, "\x1bOP"},
      {{VK_F1 + 2, 0, SHIFT}, "\x1b[1;2R"},
      {{VK_F5, 0, 0}, "\x1b[15~"},
      {{VK_F5 + 2, 0, LEFT_ALT}, "\x1b[18;3~"},
      {{VK_F12, 0, 0}, "\x1b[24~"},
      {{vk::SHIFT, 0, SHIFT}, ""},
      {{vk::MENU, 0, LEFT_ALT}, ""},
  };
  for (const auto& c : cases) {
    std::string out;
    // A fresh string per case keeps one case's bytes from running into the next.
    append_terminal_input(c.key, out);
    EXPECT_EQ(out, c.bytes) << "key " << c.key.virtual_key << " character " << static_cast<unsigned>(c.key.character)
                            << " state " << c.key.control_state;
  }
}

// These rows cover the release flag, a repeat of 3 giving three identical events, and a repeat of
// 0 giving one. They also show the control state (256) and a lone surrogate half passed through as
// numbers.
TEST(ConsoleKeyEncoding, RecordsAsWin32InputModeEvents) {
  const struct {
    ConsoleKeyRecord record;
    std::string bytes;
  } cases[] = {
      {{true, 1, VK_A, 'a', 0, 0x1E}, "\x1b[65;30;97;1;0;1_"},
      {{false, 1, VK_A, 'a', 0, 0x1E}, "\x1b[65;30;97;0;0;1_"},
      {{true, 3, vk::BACK, 8, 0, 0x0E}, "\x1b[8;14;8;1;0;1_\x1b[8;14;8;1;0;1_\x1b[8;14;8;1;0;1_"},
      {{true, 0, vk::UP, 0, 0x100, 0x48}, "\x1b[38;72;0;1;256;1_"},
      {{false, 1, vk::MENU, u'\u00e9', 0, 0x38}, "\x1b[18;56;233;0;0;1_"},  // Alt+Numpad's character
      {{true, 1, 0, 0xD83C, 0, 0}, "\x1b[0;0;55356;1;0;1_"},                // one half at a time
      {{true, 1, 0x5A, 0x1A, LEFT_CTRL, 0x2C}, "\x1b[90;44;26;1;8;1_"},      // Ctrl+Z
  };
  for (const auto& c : cases) {
    std::string out;
    // Each record is encoded alone, since append_win32_input keeps no state between calls.
    append_win32_input(c.record, out);
    EXPECT_EQ(out, c.bytes);
  }
}

}  // namespace
}  // namespace quendrel::platform
