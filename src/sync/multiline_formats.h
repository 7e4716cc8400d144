// The formats whose entries may span several lines: fish's history file and PSReadLine's.
// See history_format.h for the contract. Immutable; safe to share between threads.
#pragma once

#include "sync/history_format.h"

namespace quendrel {

// fish: entries of the form "- cmd: <text>" followed by indented lines ("  when: <seconds>",
// "  paths:", "    - <path>"). In <text>, "\\" stands for a backslash and "\n" for a line end.
const HistoryEntryFormat& fish_entry_format();

// PSReadLine's ConsoleHost_history.txt: one command per line; a line ending in a backtick
// continues on the next (the backtick stands for a line end). The file may begin with a
// UTF-8 byte-order mark and usually has CR LF line ends.
const HistoryEntryFormat& powershell_entry_format();

}  // namespace quendrel
