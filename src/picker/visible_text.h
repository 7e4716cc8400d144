// Stored history is outside input: before it reaches the screen, every byte that a terminal
// would act on is replaced by a visible stand-in, so a history line can never move the
// cursor, change colours or retitle the window. Pure; thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace quendrel {

// Appends `text` to `out` with C0 control bytes and DEL in caret notation (ESC "^[", LF "^J",
// NUL "^@", DEL "^?") and the UTF-8 forms of the C1 controls U+0080 to U+009F, which
// terminals also obey, as "M-" plus caret notation (U+009B, CSI, is "M-^["). Every other byte
// is copied as it is, UTF-8 included.
void append_visible(std::string& out, std::string_view text);

}  // namespace quendrel
