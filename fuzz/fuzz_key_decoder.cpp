// The key decoder over any byte stream, as the console loop drives it: decode until the buffer
// is empty, and when it asks for more bytes and none come, decode again as timed out. Every
// answer must consume what it says, and a timed-out decode must always make progress, or the
// picker would wait forever on a broken sequence.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/key_decoder.h"

using quendrel::platform::decode_key;
using quendrel::platform::DecodeStatus;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  while (!rest.empty()) {
    auto result = decode_key(rest);
    if (result.status == DecodeStatus::Partial) {
      if (result.consumed != 0) std::abort();
      result = decode_key(rest, /*timed_out=*/true);
      if (result.status == DecodeStatus::Partial) std::abort();
    }
    if (result.consumed == 0 || result.consumed > rest.size()) std::abort();
    rest.remove_prefix(result.consumed);
  }
  return 0;
}
