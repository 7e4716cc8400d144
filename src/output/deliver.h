// Hands the picked command to where the configuration sends it. Called from one thread at a
// time, once nothing else writes to the terminal.
#pragma once

#include <string>

#include "config/config.h"

namespace quendrel {

// Osc52: the terminal's clipboard; Stdout: the command and a newline on standard output;
// Clipboard: the system clipboard, else OSC 52; Both: as Clipboard, then standard output.
// A clipboard that did not take the command (another program held it open) is told in one
// line on standard error, with whether OSC 52 went out instead; a system without a clipboard
// falls back to OSC 52 without a word, and a terminal that takes no OSC 52 cannot tell.
void deliver(const std::string& command, OutputMode mode);

}  // namespace quendrel
