// The terminal host of the cmd module: runs the platform's shell (cmd.exe on Windows, the
// user's shell on POSIX) in a pseudo terminal sized like the console window, relays keys and
// output both ways, follows window resizes, and appends the command lines the user enters to
// the cmd history file.
//
// Three threads: the caller's (setup, the wait loop, shutdown) and one relay per direction.
// Called once per process, from the module entry.
#pragma once

namespace quendrel {

// Runs the host until the shell exits and returns its exit code; 1 when setup fails (after
// printing one "quendrel-cmd: " line to standard error). The console's modes are restored on
// every path. Reads "-o PATH" / "--history PATH" from argv[1..].
int run_cmd_host(int argc, char** argv);

}  // namespace quendrel
