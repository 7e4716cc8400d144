// Where the configuration and the database are, and the expansion of "~", "%VAR%" and "$VAR"
// in configured paths. Thread-safe (reads the environment only).
#pragma once

#include <string>

namespace quendrel {

inline constexpr const char* CONFIG_FILE_NAME = "quendrel.toml";
inline constexpr const char* DB_FILE_NAME = "quendrel.db";

// Scans the command line ("-c"/"--config" PATH, the first positional argument becomes
// `initial_query`) and picks the configuration file: the option, then QUENDREL_CONF, then
// quendrel.toml beside the executable when it exists, then the per-user location, then
// "quendrel.toml" in the current directory. Never empty. A file-system error other than
// "not found" while looking beside the executable ends the process with status 1.
std::string resolve_config_path(int argc, char** argv, std::string& initial_query);
// The same with the executable's directory given (empty: unknown).
std::string resolve_config_path(int argc, char** argv, std::string& initial_query,
                                const std::string& exe_dir);

// The database path when the configuration names none. Never empty.
std::string default_db_path();
std::string default_db_path(const std::string& exe_dir);

// Expands a leading "~" (HOME, else USERPROFILE), "%NAME%" and "$NAME" references in one
// pass. False when a needed variable is unset; `out` then holds a partial result.
bool expand_path(const std::string& input, std::string& out);

// Directory of the running executable, or empty when it cannot be had.
std::string executable_dir();

// Creates the missing directories above `path`; failures are left for the open to report.
void ensure_parent_directory(const std::string& path);

}  // namespace quendrel
