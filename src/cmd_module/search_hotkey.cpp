#include "cmd_module/search_hotkey.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace quendrel {

namespace {

constexpr char ESC = '\x1b';

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// A character beyond U+FFFF (4 UTF-8 bytes): cmd.exe's Backspace takes one UTF-16 unit of it
// on some Windows versions and the whole on others, so counting keys cannot erase it surely.
bool beyond_utf16_unit(std::string_view line) {
  for (char c : line)
    if (static_cast<unsigned char>(c) >= 0xf0) return true;
  return false;
}

// The win32-input-mode key event starting at `at` ("\e[" already matched): its length and
// its fields, or nullopt when it is not one.
std::optional<std::size_t> key_event_length(std::string_view keys, std::size_t at,
                                            std::vector<std::uint32_t>& fields) {
  fields.assign(1, 0);
  for (std::size_t i = at + 2; i < keys.size() && i < at + 64; ++i) {
    const char c = keys[i];
    if (c >= '0' && c <= '9') {
      fields.back() = fields.back() * 10 + static_cast<std::uint32_t>(c - '0');
    } else if (c == ';') {
      fields.push_back(0);
    } else if (c == '_') {
      return fields.size() >= 4 ? std::optional<std::size_t>(i + 1 - at) : std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace

Hotkey parse_hotkey(std::string_view word) {
  if (word == "off") return Hotkey{false, 0};
  if (word.size() == 6 && lower(word[0]) == 'c' && lower(word[1]) == 't' && lower(word[2]) == 'r' &&
      lower(word[3]) == 'l' && (word[4] == '-' || word[4] == '+')) {
    const char letter = lower(word[5]);
    if (letter >= 'a' && letter <= 'z') return Hotkey{true, static_cast<unsigned char>(letter - 'a' + 1)};
  }
  return Hotkey{};
}

std::optional<HotkeyHit> find_hotkey(std::string_view keys, Hotkey hotkey) {
  if (!hotkey.enabled) return std::nullopt;
  std::vector<std::uint32_t> fields;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (static_cast<unsigned char>(keys[i]) == hotkey.byte) return HotkeyHit{i, i + 1, true};
    if (keys[i] != ESC || i + 1 >= keys.size() || keys[i + 1] != '[') continue;
    const std::optional<std::size_t> length = key_event_length(keys, i, fields);
    if (!length) continue;
    if (fields[2] == hotkey.byte) return HotkeyHit{i, i + *length, fields[3] != 0};
    i += *length - 1;
  }
  return std::nullopt;
}

LineReplacement replacement_input(const LineEditor& editor, std::string_view picked) {
  std::string input;
  if (editor.kind() == EditorKind::Readline) {
    input = "\x05\x15";  // end of line, then kill back to its start
  } else if (editor.certain() && !beyond_utf16_unit(editor.buffer())) {
    input = "\x1b[F";  // End
    input.append(editor.characters(), '\x7f');
  } else {
    input = "\x1b[1;5F\x1b[1;5H";  // Ctrl+End, Ctrl+Home: delete to the end, then to the start
  }
  std::string text;
  for (char c : picked) text += static_cast<unsigned char>(c) < 0x20 || c == '\x7f' ? ' ' : c;
  return {std::move(input), std::move(text)};
}

void feed_replacement(CommandCapture& capture, const LineReplacement& replacement) {
  capture.feed(replacement.erase);
  if (!capture.editor().certain()) capture.reset();
  capture.feed(replacement.text);
}

}  // namespace quendrel
