#include "platform/utf8.h"

namespace quendrel::platform {
namespace {

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

Utf8Status decode_utf8(std::string_view text, Utf8Char& out) {
  if (text.empty()) return Utf8Status::Incomplete;
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) {
    out = {lead, 1};
    return Utf8Status::Valid;
  }
  std::size_t length;
  char32_t code_point;
  // The range the second byte must fall in rules out overlong forms, surrogates and values
  // past U+10FFFF (RFC 3629 table).
  unsigned char second_low = 0x80, second_high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code_point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code_point = lead & 0x0F;
    if (lead == 0xE0) second_low = 0xA0;
    if (lead == 0xED) second_high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code_point = lead & 0x07;
    if (lead == 0xF0) second_low = 0x90;
    if (lead == 0xF4) second_high = 0x8F;
  } else {
    return Utf8Status::Invalid;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (i >= text.size()) return Utf8Status::Incomplete;
    const auto byte = static_cast<unsigned char>(text[i]);
    if (i == 1 ? (byte < second_low || byte > second_high) : !is_continuation(byte)) {
      return Utf8Status::Invalid;
    }
    code_point = (code_point << 6) | (byte & 0x3F);
  }
  out = {code_point, length};
  return Utf8Status::Valid;
}

std::optional<Utf8Char> decode_utf8(std::string_view text) {
  Utf8Char c;
  if (decode_utf8(text, c) != Utf8Status::Valid) return std::nullopt;
  return c;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::size_t last_char_length(std::string_view text) {
  if (text.empty()) return 0;
  // A character is at most 4 bytes: try the longest tail that decodes to exactly its length.
  for (std::size_t length = 2; length <= 4 && length <= text.size(); ++length) {
    const std::string_view tail = text.substr(text.size() - length);
    const std::optional<Utf8Char> c = decode_utf8(tail);
    if (c && c->length == length) return length;
  }
  return 1;
}

void Utf8Joiner::join(std::string_view piece, std::string& out) {
  const std::size_t start = out.size();
  out += held_;
  out += piece;
  held_.clear();
  // Only the last three bytes can begin a character that more bytes would finish.
  const std::size_t end = out.size();
  for (std::size_t back = 1; back <= 3 && back <= end - start; ++back) {
    const std::string_view tail = std::string_view(out).substr(end - back);
    Utf8Char c;
    if (decode_utf8(tail, c) == Utf8Status::Incomplete) {
      held_.assign(tail);
      out.resize(end - back);
      return;
    }
  }
}

void Utf8Joiner::flush(std::string& out) {
  out += held_;
  held_.clear();
}

}  // namespace quendrel::platform
