// Delivery of a picked command to the system clipboard. Called from one thread at a time.
#pragma once

#include <string>
#include <string_view>

namespace quendrel {

// Puts `command` (UTF-8 bytes) on the system clipboard as text. True when the clipboard now
// holds it; false for an empty command or when no clipboard accepted it, in which case the
// caller falls back to write_osc52. `problem` as platform::set_clipboard_text sets it.
bool copy_to_clipboard(std::string_view command, std::string* problem = nullptr);

}  // namespace quendrel
