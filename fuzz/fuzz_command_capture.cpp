// The capture of typed command lines over any keystroke bytes, fed in chunks (a 0xFF byte
// ends a chunk, a 0xFE byte resets as the alternate screen does). A recorded line holds
// printable ASCII only.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "cmd_module/command_capture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quendrel::CommandCapture capture([](std::string_view line) {
    for (char c : line) {
      if (c < 0x20 || c > 0x7E) std::abort();
    }
  });
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  while (!rest.empty()) {
    const std::size_t cut = rest.find_first_of("\xff\xfe");
    capture.feed(rest.substr(0, cut));
    if (cut == std::string_view::npos) break;
    if (rest[cut] == '\xfe') capture.reset();
    rest.remove_prefix(cut + 1);
  }
  for (char c : capture.line()) {
    if (c < 0x20 || c > 0x7E) std::abort();
  }
  return 0;
}
