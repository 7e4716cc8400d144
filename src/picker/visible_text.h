// Stored history is outside input: before it reaches the screen, every byte that a terminal
// would act on is replaced by a visible stand-in, so a history line can never move the
// cursor, change colours or retitle the window; bytes that are not UTF-8 are shown by their
// value rather than left for the terminal to guess at. Each character also says how many
// cells it takes, so that lines can be cut to the terminal's width. Pure; thread-safe.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quendrel {

// One character of stored text as the screen shows it.
struct VisibleChar {
  std::size_t length = 0;  // bytes of the stored text it stands for
  int cells = 0;           // terminal cells it takes
  char stand_in[5] = {};   // what is drawn instead of the stored bytes; empty: drawn as stored
  std::size_t stand_in_length = 0;

  // Appends what is drawn for this character, whose stored bytes are `stored`.
  void append_to(std::string& out, std::string_view stored) const;
};

// The character that starts at text[pos]. REQUIRES: pos < text.size().
// C0 control bytes and DEL are caret notation, 2 cells (ESC "^[", LF "^J", NUL "^@", DEL
// "^?"); the C1 controls U+0080 to U+009F, which terminals also obey, are "M-" plus caret
// notation, 4 cells (U+009B, CSI, is "M-^["); a byte that starts no well-formed UTF-8
// character is "\x" and two upper-case hex digits, 4 cells, on its own. Every other
// character is drawn as stored, in the cells cell_width gives it.
VisibleChar visible_char_at(std::string_view text, std::size_t pos);

// Appends all of `text` as visible_char_at draws it, uncut.
void append_visible(std::string& out, std::string_view text);

}  // namespace quendrel
