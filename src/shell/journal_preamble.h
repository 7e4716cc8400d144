// What "quendrel init SHELL" prints before the script: the journal folder and the host name
// that the script's hooks write, as assignments in that shell's own syntax. Pure; thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace quendrel {

// The assignments for `shell` (a name of SHELL_NAMES) of __quendrel_journal_dir (`journal_dir`,
// empty: no journal) and __quendrel_host (`host`), one per line, each value quoted so that any
// bytes come through unchanged: POSIX single quotes for bash and zsh, fish's single quotes,
// a PowerShell single-quoted string (or, for text beyond printable ASCII, its UTF-8 bytes in
// base64, since Windows PowerShell reads a program's output in the console's code page), and
// a Lua string with decimal escapes (clink's file is written once by a redirection). Empty
// for an unknown shell.
std::string journal_preamble(std::string_view shell, std::string_view journal_dir, std::string_view host);

}  // namespace quendrel
