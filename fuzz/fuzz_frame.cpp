// Frames over any query, any stored commands and any terminal size: every line must be
// well-formed UTF-8 without a control character besides the frame's own attributes, no wider
// than the terminal, and there must be no more lines than the terminal has; the frame's size
// is bounded by the terminal's, not by the commands'.
// Input: width byte, rows byte, a flags byte (bit 0: token mode), selection byte, then the
// query and the commands separated by LF.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cell_width.h"
#include "picker/render_frame.h"
#include "platform/utf8.h"

namespace {

using namespace quendrel;

void check_line(std::string_view line, std::size_t width) {
  std::size_t cells = 0;
  for (std::size_t pos = 0; pos < line.size();) {
    if (line[pos] == '\x1b') {
      // Only the frame's own SGR attributes: ESC [ digits/semicolons m.
      if (pos + 1 >= line.size() || line[pos + 1] != '[') std::abort();
      std::size_t end = pos + 2;
      while (end < line.size() && ((line[end] >= '0' && line[end] <= '9') || line[end] == ';')) ++end;
      if (end >= line.size() || line[end] != 'm') std::abort();
      pos = end + 1;
      continue;
    }
    platform::Utf8Char c;
    if (platform::decode_utf8(line.substr(pos), c) != platform::Utf8Status::Valid) std::abort();
    if (c.code_point < 0x20 || (c.code_point >= 0x7F && c.code_point <= 0x9F)) std::abort();
    cells += static_cast<std::size_t>(quendrel::platform::cell_width(c.code_point));
    pos += c.length;
  }
  if (cells > width) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const platform::TerminalSize terminal{static_cast<std::uint16_t>(1 + data[0] % 200),
                                       static_cast<std::uint16_t>(1 + data[1] % 60)};
  const SearchMode mode = (data[2] & 1) != 0 ? SearchMode::TokenIndex : SearchMode::Simple;
  std::string_view rest(reinterpret_cast<const char*>(data) + 4, size - 4);

  std::vector<std::string_view> parts;
  for (std::size_t nl; (nl = rest.find('\n')) != std::string_view::npos; rest.remove_prefix(nl + 1)) {
    parts.push_back(rest.substr(0, nl));
  }
  parts.push_back(rest);
  const std::string_view query = parts[0];
  std::vector<SearchResult> results;
  for (std::size_t i = 1; i < parts.size(); ++i) {
    results.push_back({0, 0, i % 3 == 0 ? std::string(parts[i].substr(0, 9)) : "bash", std::string(parts[i])});
  }
  PickerCursor cursor;
  for (unsigned i = 0; i < data[3]; ++i) cursor.move_down(results.size(), window_rows(terminal.rows));

  const std::string frame = build_frame({query, results, cursor, terminal, mode});
  if (frame.rfind("\x1b[H\x1b[J", 0) != 0) std::abort();
  if (frame.size() > 4096 + std::size_t{terminal.rows} * (terminal.columns * 20 + 100)) std::abort();
  std::string_view body = std::string_view(frame).substr(6);
  std::size_t lines = 0;
  while (!body.empty()) {
    const std::size_t end = body.find("\r\n");
    check_line(body.substr(0, end), terminal.columns);
    ++lines;
    if (end == std::string_view::npos) break;
    body.remove_prefix(end + 2);
  }
  if (lines > terminal.rows) std::abort();
  return 0;
}
