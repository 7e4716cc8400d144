// Where the program's files are by default: the configuration, the database and the history
// the cmd module records, with one rule per platform for per-user folders. Below config,
// modules and the cmd module; reads the environment and the file system only.
// Thread-safe as long as nobody modifies the environment concurrently.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/paths.h"
#include "platform/user_files.h"

namespace quendrel {

inline constexpr const char* CONFIG_FILE_NAME = "quendrel.toml";
inline constexpr const char* DB_FILE_NAME = "quendrel.db";
inline constexpr const char* CMD_HISTORY_FILE_NAME = "cmd_history.txt";

using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;

enum class UserFolder { Config, Data };

// `file_name` inside this program's per-user folder, or nullopt when the rule finds no base:
// - LocalAppData (Windows): APPDATA (Config) or LOCALAPPDATA (Data) when set, even empty,
//   + "\quendrel\" + file_name;
// - Xdg (POSIX), the XDG Base Directory rule: XDG_CONFIG_HOME or XDG_DATA_HOME when it holds
//   an absolute path (an empty or relative one is invalid and ignored), else HOME + "/.config"
//   or "/.local/share" when HOME is not empty; + "/quendrel/" + file_name, one "/" per join.
std::optional<std::string> user_file(UserFolder folder, const std::string& file_name, const EnvLookup& env,
                                     platform::UserDataConvention convention);

// The same with the process environment and this platform's convention.
std::optional<std::string> user_file(UserFolder folder, const std::string& file_name);

// Directory of the running executable; empty when the system cannot give the executable's
// path. Fails only when that path cannot be converted (Windows).
platform::PathResult<std::string> executable_dir();

// Scans the command line ("-c"/"--config" PATH, the first positional argument becomes
// `initial_query`) and picks the configuration file: the option, then QUENDREL_CONF, then
// quendrel.toml beside the executable when it exists (`exe_dir` empty: unknown), then the
// per-user location, then "quendrel.toml" in the current directory. Never empty on success.
// Fails, with the line to print, when the check beside the executable meets a file-system
// error other than "not found", or a path cannot be converted.
platform::PathResult<std::string> resolve_config_path(int argc, char** argv, std::string& initial_query,
                                                      const std::string& exe_dir);
// The same beside the running executable.
platform::PathResult<std::string> resolve_config_path(int argc, char** argv, std::string& initial_query);

// The database path when the configuration names none: beside the executable where the
// platform keeps data there (Windows, when `exe_dir` is known), else the per-user data folder,
// else "quendrel.db" in the current directory. Never empty on success; fails only when a path
// cannot be converted.
platform::PathResult<std::string> default_db_path(const std::string& exe_dir);
platform::PathResult<std::string> default_db_path();

}  // namespace quendrel
