// Runs a program that shares this process's console (it reads the keyboard and draws on the
// terminal itself) while its standard output and standard error are collected. The cmd
// module's search hotkey runs the search screen this way and takes the pick from its output.
// Blocks until the program exits; one call at a time per thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quendrel::platform {

struct ConsoleChildResult {
  int exit_code = 0;    // a POSIX child ended by signal N gives 128 + N
  std::string output;   // everything written to standard output
  std::string errors;   // everything written to standard error
};

// Starts `program` (a full path; no search, no shell) with `arguments` after argv[0], this
// process's environment and standard input, and waits for it. nullopt when it cannot start;
// `error` then says what failed ("CreateProcess failed", "posix_spawn: No such file ...").
std::optional<ConsoleChildResult> run_console_child(const std::string& program,
                                                    const std::vector<std::string>& arguments,
                                                    std::string& error);

}  // namespace quendrel::platform
