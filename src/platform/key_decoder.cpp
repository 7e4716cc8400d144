#include "platform/key_decoder.h"

#include "platform/utf8.h"

namespace quendrel::platform {
namespace {

constexpr unsigned char ESC = 0x1B;

KeyEvent single_byte_key(unsigned char byte) {
  switch (byte) {
    case 0x0D:
    case 0x0A:
      return {vk::RETURN, 0x0D};
    case 0x7F:
    case 0x08:
      return {vk::BACK, 0x08};
    case 0x09:
      return {vk::TAB, 0x09};
    case 0x03:
      return {vk::KEY_C, 0x03};
    default:
      return {vk::NONE, byte};
  }
}

// The key of "ESC [ n ~" (the VT220 editing keypad), by its first parameter n; modifiers in
// later parameters (Ctrl+PageUp is ESC [ 5 ; 5 ~) do not change which key it is.
KeyEvent tilde_key(std::string_view parameters) {
  unsigned number = 0;
  for (const char c : parameters) {
    if (c < '0' || c > '9' || number > 1000) break;
    number = number * 10 + static_cast<unsigned>(c - '0');
  }
  switch (number) {
    case 1:
    case 7:
      return {vk::HOME, 0};
    case 3:
      return {vk::DELETE_KEY, 0};
    case 4:
    case 8:
      return {vk::END, 0};
    case 5:
      return {vk::PRIOR, 0};
    case 6:
      return {vk::NEXT, 0};
    default:
      return {vk::NONE, 0};
  }
}

// The key named by the final byte of a CSI or SS3 sequence; modifiers in the parameters
// (Ctrl+Up is ESC [ 1 ; 5 A) do not change which key it is.
KeyEvent sequence_key(unsigned char final_byte, std::string_view parameters) {
  switch (final_byte) {
    case '~':
      return tilde_key(parameters);
    case 'A':
      return {vk::UP, 0};
    case 'B':
      return {vk::DOWN, 0};
    case 'C':
      return {vk::RIGHT, 0};
    case 'D':
      return {vk::LEFT, 0};
    case 'H':
      return {vk::HOME, 0};
    case 'F':
      return {vk::END, 0};
    default:
      return {vk::NONE, 0};
  }
}

bool is_final_byte(unsigned char byte) { return byte >= 0x40 && byte <= 0x7E; }

DecodeResult complete(std::size_t consumed, KeyEvent key) {
  return {DecodeStatus::Complete, consumed, key};
}

DecodeResult invalid(std::size_t consumed) { return {DecodeStatus::Invalid, consumed, {}}; }

// An unfinished sequence of `length` bytes at the end of the buffer.
DecodeResult unfinished(std::size_t length, bool timed_out) {
  if (!timed_out) return {};
  return invalid(length);
}

DecodeResult decode_csi(std::string_view bytes, bool timed_out) {
  // ESC [ parameter and intermediate bytes (0x20-0x3F) ... one final byte (0x40-0x7E).
  for (std::size_t i = 2; i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (is_final_byte(byte)) return complete(i + 1, sequence_key(byte, bytes.substr(2, i - 2)));
    if (byte < 0x20 || byte > 0x3F) return invalid(i);  // leave the stray byte to decode
    if (i + 1 >= MAX_ESCAPE_SEQUENCE) return invalid(i + 1);
  }
  return unfinished(bytes.size(), timed_out);
}

DecodeResult decode_ss3(std::string_view bytes, bool timed_out) {
  if (bytes.size() < 3) return unfinished(bytes.size(), timed_out);
  const auto byte = static_cast<unsigned char>(bytes[2]);
  if (!is_final_byte(byte)) return invalid(2);
  return complete(3, sequence_key(byte, {}));
}

// A character beyond ASCII arrives as its UTF-8 bytes, possibly split across reads.
DecodeResult decode_utf8_key(std::string_view bytes, bool timed_out) {
  Utf8Char c;
  switch (decode_utf8(bytes, c)) {
    case Utf8Status::Valid:
      return complete(c.length, {vk::NONE, 0, c.code_point});
    case Utf8Status::Incomplete:
      return unfinished(bytes.size(), timed_out);
    case Utf8Status::Invalid:
      break;
  }
  return complete(1, {vk::NONE, static_cast<unsigned char>(bytes[0])});  // a stray byte
}

}  // namespace

DecodeResult decode_key(std::string_view bytes, bool timed_out) {
  if (bytes.empty()) return {};
  const auto first = static_cast<unsigned char>(bytes[0]);
  if (first >= 0x80) return decode_utf8_key(bytes, timed_out);
  if (first != ESC) return complete(1, single_byte_key(first));

  if (bytes.size() == 1) {
    if (!timed_out) return {};
    return complete(1, {vk::ESCAPE, ESC});
  }
  const auto second = static_cast<unsigned char>(bytes[1]);
  switch (second) {
    case '[':
      return decode_csi(bytes, timed_out);
    case 'O':
      return decode_ss3(bytes, timed_out);
    case ESC:
      // Escape pressed twice in quick succession: the first one is a key of its own.
      return complete(1, {vk::ESCAPE, ESC});
    default:
      return complete(2, {vk::NONE, 0});  // Alt+key
  }
}

}  // namespace quendrel::platform
