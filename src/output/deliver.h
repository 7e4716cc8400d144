// Hands the picked command to where the configuration sends it. Called from one thread at a
// time, once nothing else writes to the terminal.
#pragma once

#include <string>

#include "config/config.h"

namespace quendrel {

// Osc52: the terminal's clipboard; Stdout: the command and a newline on standard output;
// Clipboard: the system clipboard, else OSC 52; Both: as Clipboard, then standard output.
// Failures of the clipboard or the terminal are not reported.
void deliver(const std::string& command, OutputMode mode);

}  // namespace quendrel
