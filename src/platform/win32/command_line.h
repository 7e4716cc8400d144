// Command lines for CreateProcess, narrow or wide.
#pragma once

#include <cstddef>
#include <string>

namespace quendrel::platform {

// Appends `argument` quoted the way the C runtime splits a command line: backslashes double
// only before a quote or the closing quote. The caller adds any separating blank.
template <typename Char>
void append_quoted(std::basic_string<Char>& line, const std::basic_string<Char>& argument) {
  line += Char('"');
  std::size_t backslashes = 0;
  for (const Char c : argument) {
    if (c == Char('\\')) {
      ++backslashes;
      continue;
    }
    line.append(c == Char('"') ? backslashes * 2 + 1 : backslashes, Char('\\'));
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, Char('\\'));
  line += Char('"');
}

}  // namespace quendrel::platform
