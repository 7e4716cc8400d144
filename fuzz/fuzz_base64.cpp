// base64 of any bytes decodes back to them, padded to whole quanta, in the standard alphabet.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "output/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string encoded = quendrel::base64_encode(bytes);
  // Each started group of three bytes takes four characters: 4 bytes give (4 + 2) / 3 * 4 = 8, the
  // last two being padding.
  if (encoded.size() != (size + 2) / 3 * 4) std::abort();
  static const std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string decoded;
  std::uint32_t bits = 0;
  int count = 0;
  for (char c : encoded) {
    // Padding can only end the text, so decoding stops at the first '='.
    if (c == '=') break;
    const std::size_t v = alphabet.find(c);
    if (v == std::string_view::npos) std::abort();
    bits = (bits << 6) | static_cast<std::uint32_t>(v);
    count += 6;
    // Once eight or more bits are waiting, the oldest byte sits just above the fewer-than-eight
    // leftover bits. Only those low bits are read, so the unsigned buffer may wrap harmlessly.
    if (count >= 8) {
      count -= 8;
      decoded += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  if (decoded != bytes) std::abort();
  return 0;
}
