// The system clipboard. Called from one thread at a time.
#pragma once

#include <string_view>

namespace quendrel::platform {

// Puts `utf8_text` on the system clipboard as text. True when the clipboard now holds it;
// false for empty text, when no clipboard is reachable, or when it refused the text.
// Windows: converted to UTF-16 (invalid UTF-8 becomes replacement characters) and offered as
// Unicode text. POSIX: handed on standard input to the first of wl-copy, xclip, xsel or pbcopy
// found in an absolute directory of PATH, started without a shell; the next one is tried when
// one fails.
bool set_clipboard_text(std::string_view utf8_text);

}  // namespace quendrel::platform
