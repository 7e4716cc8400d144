// Recognising a zsh extended-history line: the command is always the part after the first
// ";", and a line is accepted only in the ": <digits>..." shape.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "sync/history_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  std::int64_t ts = 0;
  std::string_view cmd;
  if (quendrel::parse_zsh_extended(line, ts, cmd)) {
    const std::size_t semicolon = line.find(';');
    if (line.substr(0, 2) != ": " || semicolon == std::string_view::npos) std::abort();
    if (cmd != line.substr(semicolon + 1)) std::abort();
    if (line[2] < '0' || line[2] > '9') std::abort();
  }
  return 0;
}
