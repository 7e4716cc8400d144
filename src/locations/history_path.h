// Where the cmd module appends the commands it captures.
// Thread-safe (reads the environment only).
#pragma once

#include <string>

#include "locations/locations.h"

namespace quendrel {

// The history file's path, by the first rule that applies:
// 1. argv[1..argc-1]: the argument after the first "-o" or "--history" (none when that option
//    is the last argument; the scan stops at the first option either way);
// 2. QUENDREL_CMD_HIST when set and not empty;
// 3. cmd_history.txt in the per-user data folder (locations' user_file);
// 4. "cmd_history.txt" in the current directory.
// argv[0] is never looked at.
std::string resolve_history_path(int argc, char** argv, const EnvLookup& env,
                                 platform::UserDataConvention convention);

// The same with the process environment and this platform's convention.
std::string resolve_history_path(int argc, char** argv);

}  // namespace quendrel
