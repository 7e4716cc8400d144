#include "picker/visible_text.h"

namespace quendrel {
namespace {

void append_caret(std::string& out, unsigned char control) {
  out += '^';
  out += control == 0x7F ? '?' : static_cast<char>(control + 0x40);
}

}  // namespace

void append_visible(std::string& out, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) {
      append_caret(out, byte);
    } else if (byte == 0xC2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      out += "M-";
      append_caret(out, static_cast<unsigned char>(text[i + 1]) - 0x80);
      ++i;
    } else {
      out += static_cast<char>(byte);
    }
  }
}

}  // namespace quendrel
