// OSC 52: asks the terminal to put text on its clipboard. Works through SSH and in terminals
// that the system clipboard cannot reach. Called from one thread at a time.
#pragma once

#include <string>
#include <string_view>

namespace quendrel {

// The sequence ESC "]52;c;" + base64 of `text` as it is + BEL. Pure.
std::string osc52_sequence(std::string_view text);

// Writes osc52_sequence(text) to the console device (not to standard output, which may be
// redirected) with one write. True when all of it was written; false for empty text, when
// there is no console, or on a short write.
bool write_osc52(std::string_view text);

}  // namespace quendrel
