#include "picker/visible_text.h"

#include "platform/cell_width.h"
#include "platform/utf8.h"

namespace quendrel {
namespace {

VisibleChar stand_in(std::size_t length, std::string_view shown) {
  VisibleChar c;
  c.length = length;
  c.cells = static_cast<int>(shown.size());
  c.stand_in_length = shown.copy(c.stand_in, sizeof c.stand_in);
  return c;
}

VisibleChar caret(std::size_t length, unsigned char control, bool c1) {
  char shown[4];
  std::size_t n = 0;
  if (c1) {
    shown[n++] = 'M';
    shown[n++] = '-';
  }
  shown[n++] = '^';
  shown[n++] = control == 0x7F ? '?' : static_cast<char>(control + 0x40);
  return stand_in(length, std::string_view(shown, n));
}

}  // namespace

void VisibleChar::append_to(std::string& out, std::string_view stored) const {
  if (stand_in_length > 0) {
    out.append(stand_in, stand_in_length);
  } else {
    out.append(stored.substr(0, length));
  }
}

VisibleChar visible_char_at(std::string_view text, std::size_t pos) {
  const auto byte = static_cast<unsigned char>(text[pos]);
  // Checked before decoding because a control byte is well-formed UTF-8 and would otherwise be
  // drawn as stored.
  if (byte < 0x20 || byte == 0x7F) return caret(1, byte, /*c1=*/false);
  platform::Utf8Char decoded;
  if (platform::decode_utf8(text.substr(pos), decoded) != platform::Utf8Status::Valid) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    const char shown[4] = {'\\', 'x', HEX[byte >> 4], HEX[byte & 0x0F]};
    // Only the first byte is consumed, so the next byte is tried again on its own; a cut sequence
    // shows each of its bytes in hex.
    return stand_in(1, std::string_view(shown, 4));
  }
  if (decoded.code_point >= 0x80 && decoded.code_point <= 0x9F) {
    // U+0085 becomes control 0x05, so it is drawn as "M-^E".
    return caret(decoded.length, static_cast<unsigned char>(decoded.code_point - 0x80), /*c1=*/true);
  }
  VisibleChar c;
  c.length = decoded.length;
  c.cells = platform::cell_width(decoded.code_point);
  return c;
}

void append_visible(std::string& out, std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const VisibleChar c = visible_char_at(text, pos);
    c.append_to(out, text.substr(pos));
    pos += c.length;
  }
}

}  // namespace quendrel
