#include "search/fuzzy_text.h"

#include "platform/utf8.h"

namespace quendrel::fuzzy {

DecodedChar decode_char(std::string_view text, std::size_t pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  if (lead < 0x80) return {lead, 1};
  platform::Utf8Char c;
  if (platform::decode_utf8(text.substr(pos), c) == platform::Utf8Status::Valid) {
    return {c.code_point, static_cast<std::uint32_t>(c.length)};
  }
  return {RAW_BYTE + lead, 1};
}

char32_t fold_case(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 0x20 : c;
  if (c < 0xC0) return c;
  if (c <= 0xDE) return c == 0xD7 ? c : c + 0x20;  // not the multiplication sign
  if (c < 0x100) return c;
  if (c < 0x180) {  // Latin Extended-A: pairs, the capital first, in three runs
    if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;  // no simple pair
    if (c == 0x178) return 0xFF;
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) != 0 ? c + 1 : c;
    return (c & 1) == 0 ? c + 1 : c;
  }
  if (c >= 0x391 && c <= 0x3A9) return c == 0x3A2 ? c : c + 0x20;  // Greek, no capital final sigma
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  if (c >= 0x410 && c <= 0x42F) return c + 0x20;
  return c;
}

CharClass char_class_beyond_ascii(char32_t c) {
  if (c == 0x85 || c == 0xA0) return CharClass::White;  // next line, no-break space
  if (c < 0xC0 || c == 0xD7 || c == 0xF7 || c >= RAW_BYTE) return CharClass::NonWord;
  if (c == 0x130 || is_capital(c)) return CharClass::Upper;
  // The small partners of the folded capitals; other scripts' letters have no case here.
  if (c < 0x180 || (c >= 0x3B1 && c <= 0x3C9) || (c >= 0x430 && c <= 0x45F)) return CharClass::Lower;
  return CharClass::Letter;
}

}  // namespace quendrel::fuzzy
