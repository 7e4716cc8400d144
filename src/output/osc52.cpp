#include "output/osc52.h"

#include "output/base64.h"
#include "platform/console.h"

namespace quendrel {

std::string osc52_sequence(std::string_view text) {
  std::string sequence = "\x1b]52;c;";  // OSC 52, selection "c" (clipboard)
  sequence += base64_encode(text);
  sequence += '\a';  // BEL ends it; some terminals do not take ESC "\" here
  return sequence;
}

bool write_osc52(std::string_view text) {
  if (text.empty()) return false;
  return platform::write_console_device(osc52_sequence(text));
}

}  // namespace quendrel
