#include "platform/standard_streams.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/win32/wide_text.h"

namespace quendrel::platform {

void make_stdout_binary() {
  std::fflush(stdout);
  ::_setmode(::_fileno(stdout), _O_BINARY);
}

void write_text(StandardStream stream, std::string_view text) {
  std::FILE* file = stream == StandardStream::Output ? stdout : stderr;
  const HANDLE handle = ::GetStdHandle(stream == StandardStream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  DWORD mode = 0;
  // Bytes written to a console are read in its code page (an OEM one, such as 437 or 932),
  // which turns UTF-8 into mojibake: a console gets the characters instead.
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE || !::GetConsoleMode(handle, &mode)) {
    std::fwrite(text.data(), 1, text.size(), file);
    return;
  }
  std::fflush(file);  // what the C runtime still holds comes first
  const std::wstring wide = wide_text(text);
  // Consoles before Windows 8 refuse very large writes: a piece at a time, never splitting a
  // surrogate pair.
  constexpr std::size_t PIECE = 8192;
  std::size_t at = 0;
  while (at < wide.size()) {
    std::size_t count = std::min(PIECE, wide.size() - at);
    if (at + count < wide.size() && wide[at + count - 1] >= 0xD800 && wide[at + count - 1] <= 0xDBFF) --count;
    DWORD written = 0;
    if (!::WriteConsoleW(handle, wide.data() + at, static_cast<DWORD>(count), &written, /*lpReserved=*/nullptr) ||
        written == 0)
      return;
    at += written;
  }
}

}  // namespace quendrel::platform
