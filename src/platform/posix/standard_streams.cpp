#include "platform/standard_streams.h"

#include <cstdio>

namespace quendrel::platform {

void make_stdout_binary() {}

void write_text(StandardStream stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream == StandardStream::Output ? stdout : stderr);
}

}  // namespace quendrel::platform
