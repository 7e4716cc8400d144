// The recorder's search hotkey: which key it is, finding it in the keys read from the user's
// terminal, and the input that puts a picked command on the hosted shell's command line.
// Pure functions; thread-safe.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "cmd_module/command_capture.h"
#include "cmd_module/line_editor.h"

namespace quendrel {

struct Hotkey {
  bool enabled = true;
  unsigned char byte = 0x12;  // the control character the key sends: Ctrl+R
};

// The configuration's word: "ctrl-a" to "ctrl-z" (either case, '-' or '+'), or "off".
// Anything else keeps Ctrl+R, as the configuration is read leniently.
Hotkey parse_hotkey(std::string_view word);

// Where the hotkey stands in one read: bytes [begin, end). `press` is false for the release
// event of a win32-input-mode key (it is dropped, not a second press).
struct HotkeyHit {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool press = true;
};
// The first hotkey in `keys`: its control byte, or a win32-input-mode key event
// ("ESC [ Vk ; Sc ; Uc ; Kd ; Cs ; Rc _") whose character is that byte. A key event split
// across two reads is not seen as the hotkey and reaches the shell.
std::optional<HotkeyHit> find_hotkey(std::string_view keys, Hotkey hotkey);

// What the hosted shell is sent, in this order, when `picked` replaces the line `editor`
// models: an erase of the whole line, then the command as typed characters. Readline: Ctrl+E
// and Ctrl+U. cmd.exe: End and one Backspace per character when the model is certain of the
// line (and it holds no character beyond U+FFFF), else Ctrl+End and Ctrl+Home (delete to the
// end, then to the start). Plain VT keys
// only: a bare ESC followed by text would read as Alt+letter, and Wine's pseudo console takes
// no win32-input-mode events.
// Line ends and other control characters in `picked` become blanks, so that nothing runs
// and no completion starts before the user presses Enter.
struct LineReplacement {
  std::string erase;
  std::string text;
};
LineReplacement replacement_input(const LineEditor& editor, std::string_view picked);

// Tells `capture` what the shell was sent, so that its model holds the picked line and the
// Enter that follows records it. The erase empties the shell's line even where the model had
// lost track of it, so the model then starts that line over as a known one.
void feed_replacement(CommandCapture& capture, const LineReplacement& replacement);

}  // namespace quendrel
