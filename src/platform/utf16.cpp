#include "platform/utf16.h"

#include "platform/utf8.h"

namespace quendrel::platform {
namespace {

constexpr char16_t REPLACEMENT = 0xFFFD;

bool is_high_surrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

void append_utf16(std::u16string& out, char32_t code_point) {
  if (code_point < 0x10000) {
    out += static_cast<char16_t>(code_point);
    return;
  }
  code_point -= 0x10000;
  out += static_cast<char16_t>(0xD800 + (code_point >> 10));
  out += static_cast<char16_t>(0xDC00 + (code_point & 0x3FF));
}

}  // namespace

bool utf8_to_utf16(std::string_view text, std::u16string& out, IllFormed ill_formed) {
  out.clear();
  out.reserve(text.size());
  while (!text.empty()) {
    Utf8Char c;
    if (decode_utf8(text, c) == Utf8Status::Valid) {
      append_utf16(out, c.code_point);
      text.remove_prefix(c.length);
      continue;
    }
    if (ill_formed == IllFormed::Fail) return false;
    out += REPLACEMENT;
    text.remove_prefix(1);
  }
  return true;
}

bool utf16_to_utf8(std::u16string_view text, std::string& out, IllFormed ill_formed) {
  out.clear();
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t unit = text[i];
    if (is_high_surrogate(unit) && i + 1 < text.size() && is_low_surrogate(text[i + 1])) {
      unit = 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
      if (ill_formed == IllFormed::Fail) return false;
      unit = REPLACEMENT;
    }
    append_utf8(out, unit);
  }
  return true;
}

}  // namespace quendrel::platform
