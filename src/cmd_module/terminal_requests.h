// Requests to the terminal in the shell's output that the host answers itself rather than
// showing them: the cursor position query ("\e[6n"; the Windows pseudo console asks it as it
// starts at the cursor and waits for the answer) and the switch of win32-input-mode
// ("\e[?9001h" / "\e[?9001l": the pseudo console asks for its keys as key events). Also
// found, and still shown, are the private modes that turn the mouse on or off ("\e[?1000h",
// 1002, 1003, with others in one request), as the host must then read the console's mouse.
// A request cut between two chunks is still found: a chunk's last bytes that may begin one
// are held back until the next chunk tells.
// Not thread-safe: the output relay owns one.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quendrel {

class TerminalRequests {
 public:
  static constexpr std::string_view CURSOR_QUERY = "\x1b[6n";
  static constexpr std::string_view KEY_EVENTS_ON = "\x1b[?9001h";
  static constexpr std::string_view KEY_EVENTS_OFF = "\x1b[?9001l";

  struct Piece {
    enum class Kind { Text, CursorQuery, KeyEventsOn, KeyEventsOff, MouseModes };
    Kind kind = Kind::Text;
    std::string text;  // Text: the bytes; MouseModes: the parameters ("1000;1006")
    bool set = false;  // MouseModes: set ("h") or reset ("l")
    bool operator==(const Piece&) const = default;
  };

  // What was held back and `chunk`, in order: runs of text to show and the requests between
  // them. Bytes at the end that may begin a request are held back for the next call.
  std::vector<Piece> scan(std::string_view chunk);

  // The bytes held back, as text (the output has ended); empty when none.
  std::string flush();

 private:
  std::string held_;
};

}  // namespace quendrel
