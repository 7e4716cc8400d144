// The system clipboard. Called from one thread at a time.
#pragma once

#include <string>
#include <string_view>

namespace quendrel::platform {

// Puts `utf8_text` on the system clipboard as text. True when the clipboard now holds it;
// false for empty text, when no clipboard is reachable, or when it refused the text.
// `problem` (when given) is set when there is a clipboard that did not take the text, with
// why in a few words ("another program holds it open"); it is left alone when there is no
// clipboard to reach, a case the caller's fallback covers without a word.
// Windows: converted to UTF-16 (invalid UTF-8 becomes replacement characters) and offered as
// Unicode text, owned by a message-only window of ours; while another program holds the
// clipboard open it is tried again for about half a second. POSIX: handed on standard input
// to the first of wl-copy, xclip, xsel or pbcopy found in an absolute directory of PATH,
// started without a shell; the next one is tried when one fails (a tool without a display
// to talk to is no clipboard).
bool set_clipboard_text(std::string_view utf8_text, std::string* problem = nullptr);

}  // namespace quendrel::platform
