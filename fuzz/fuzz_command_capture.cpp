// The capture of typed command lines over any keystroke bytes, fed in chunks (a 0xFF byte
// ends a chunk, a 0xFE byte resets as the alternate screen does); the first byte's low bit
// picks the line editor followed. A recorded line holds no control character (letters beyond
// ASCII and stray bytes are kept as typed), and the cursor stays within the line.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "cmd_module/command_capture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto kind = (data[0] & 1) ? quendrel::EditorKind::Readline : quendrel::EditorKind::Cmd;
  quendrel::CommandCapture capture(
      [](std::string_view line) {
        for (char c : line) {
          if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) std::abort();
        }
      },
      kind);
  // A source that knows some lines: every other uncertain line is "resolved".
  bool known = false;
  capture.set_resolver([&known](std::string_view guess) -> std::optional<std::string> {
    known = !known;
    if (!known) return std::nullopt;
    return std::string(guess);
  });
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  while (!rest.empty()) {
    const std::size_t cut = rest.find_first_of("\xff\xfe");
    capture.feed(rest.substr(0, cut));
    if (capture.editor().cursor() > capture.editor().buffer().size()) std::abort();
    if (cut == std::string_view::npos) break;
    if (rest[cut] == '\xfe') capture.reset();
    rest.remove_prefix(cut + 1);
  }
  for (char c : capture.line()) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) std::abort();
  }
  return 0;
}
