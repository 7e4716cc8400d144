// Where journals live and the host name they record, from the configuration. Used by the
// sync thread (to read journals), by `init SHELL` (to tell the hooks) and by the cmd recorder
// (to write journal lines). Thread-safe.
#pragma once

#include <optional>
#include <string>

#include "config/config.h"

namespace quendrel {

inline constexpr const char* JOURNAL_DIR_NAME = "journal";
inline constexpr const char* JOURNAL_FILE_SUFFIX = ".journal";

// The journal folder for this configuration, nullopt when journals are off. `db_path` is
// the database path in use (the default applied): the folder is "journal" beside it unless
// `journal = "PATH"` names another. Nullopt too when that path cannot be formed (a path
// without an exact form in the code page, Windows).
std::optional<std::string> journal_directory(const Config& config, const std::string& db_path);

// The host name recorded in journal lines: config.host, else the machine's name
// (platform::machine_name()), else "".
std::string host_name(const Config& config);

}  // namespace quendrel
