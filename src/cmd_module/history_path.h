// Where the cmd module appends the commands it captures.
// Thread-safe (reads the environment only).
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/user_files.h"

namespace quendrel {

inline constexpr const char* CMD_HISTORY_FILE_NAME = "cmd_history.txt";

using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;

// The history file's path, by the first rule that applies:
// 1. argv[1..argc-1]: the argument after the first "-o" or "--history" (none when that option
//    is the last argument; the scan stops at the first option either way);
// 2. QUENDREL_CMD_HIST when set and not empty;
// 3. LocalAppData: LOCALAPPDATA when set, even empty, + "\quendrel\cmd_history.txt";
//    Xdg: $XDG_DATA_HOME/quendrel/cmd_history.txt when XDG_DATA_HOME is an absolute path,
//    else $HOME/.local/share/quendrel/cmd_history.txt when HOME is not empty;
// 4. "cmd_history.txt" in the current directory.
// argv[0] is never looked at.
std::string resolve_history_path(int argc, char** argv, const EnvLookup& env,
                                 platform::UserDataConvention convention);

// The same with the process environment and this platform's convention.
std::string resolve_history_path(int argc, char** argv);

// Creates the directory that will hold `history_path`, with its missing ancestors, private to
// the user (see platform/private_files.h). A bare file name needs none. Failures are ignored:
// the appends will simply fail.
void create_history_directory(const std::string& history_path);

}  // namespace quendrel
