// The shell's output on its way to the console, over any bytes cut into any reads (a 0xFF
// byte ends a read): the requests the host answers itself are taken out, everything else
// comes through in order, and the UTF-8 joiner's pieces, converted one by one as the console
// writes them, give the same characters as the whole text converted at once.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cmd_module/terminal_requests.h"
#include "platform/utf8.h"

using quendrel::TerminalRequests;

namespace {

// Text as a converter sees it: each byte that starts no character is one replacement.
std::u32string characters(std::string_view text) {
  std::u32string out;
  while (!text.empty()) {
    quendrel::platform::Utf8Char c;
    if (quendrel::platform::decode_utf8(text, c) == quendrel::platform::Utf8Status::Valid) {
      out += c.code_point;
      text.remove_prefix(c.length);
    } else {
      out += U'\uFFFD';
      text.remove_prefix(1);
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  TerminalRequests requests;
  quendrel::platform::Utf8Joiner joiner;
  std::string expected;  // the input without the 0xFF cuts, requests as markers
  std::string replayed;
  std::string shown;
  std::string joined;
  std::u32string written;  // the pieces converted one at a time
  while (true) {
    const std::size_t cut = rest.find('\xff');
    const std::string_view read = rest.substr(0, cut);
    expected += read;
    for (const TerminalRequests::Piece& piece : requests.scan(read)) {
      switch (piece.kind) {
        case TerminalRequests::Piece::Kind::Text:
          replayed += piece.text;
          shown += piece.text;
          {
            std::string whole;
            joiner.join(piece.text, whole);
            joined += whole;
            written += characters(whole);
          }
          break;
        case TerminalRequests::Piece::Kind::CursorQuery:
          replayed += TerminalRequests::CURSOR_QUERY;
          break;
        case TerminalRequests::Piece::Kind::KeyEventsOn:
          replayed += TerminalRequests::KEY_EVENTS_ON;
          break;
        case TerminalRequests::Piece::Kind::KeyEventsOff:
          replayed += TerminalRequests::KEY_EVENTS_OFF;
          break;
        case TerminalRequests::Piece::Kind::MouseModes:
          // Shown as it came, in the text just before: the report adds nothing to the output.
          if (!replayed.ends_with("\x1b[?" + piece.text + (piece.set ? "h" : "l"))) std::abort();
          break;
      }
    }
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  const std::string held = requests.flush();
  replayed += held;
  shown += held;
  std::string last;
  joiner.join(held, last);
  joiner.flush(last);
  joined += last;
  written += characters(last);
  if (replayed != expected || joined != shown || written != characters(shown)) std::abort();
  return 0;
}
