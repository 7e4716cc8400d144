// The command history a Windows console keeps for cmd.exe, and the helper process that reads it.
//
// Only a process attached to a console can read that console's history, and the host owns the
// pseudo console from outside: so a small helper (the program itself, started hidden) attaches
// to the shell's console and hands the history back through a pipe.
//
// Thread-safety: read_console_history() changes the calling process's console and is meant for
// the helper's only thread; run_hidden() may be called from any one thread at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quendrel::platform {

// Leaves this process's console, attaches to the console of process `console_pid` and reads
// the command history kept there for "cmd.exe": UTF-16 entries, each ended by a NUL, oldest
// first. nullopt when the history cannot be read, with `error` saying why ("AttachConsole
// failed (error 5)"). Windows only has such a history: elsewhere always nullopt.
std::optional<std::u16string> read_console_history(std::uint32_t console_pid, std::string& error);

// How a hidden helper run ended.
struct HiddenRun {
  enum class End { NotStarted, Exited, TimedOut };
  End end = End::NotStarted;
  std::uint32_t exit_code = 0;  // when Exited
  std::string output;           // its standard output, as far as it got
};

// Windows builds only. Starts `program` (a full path: never searched for) with `arguments`,
// without a console window of its own and with no standard input, collects its standard
// output and waits up to `timeout` for it to exit; a helper still running then is ended.
HiddenRun run_hidden(const std::string& program, const std::vector<std::string>& arguments,
                     std::chrono::milliseconds timeout);

}  // namespace quendrel::platform
