// The first run: "quendrel init" without a shell writes a commented configuration listing the
// history files found on this machine. Thread-safe apart from run_first_run's output.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/user_files.h"

namespace quendrel {

// The line added below the load failure when no configuration file exists.
inline constexpr const char* FIRST_RUN_HINT =
    "quendrel: no configuration yet: \"quendrel init\" writes one listing this machine's "
    "history files\n";

// One place where a shell keeps its history.
struct HistoryCandidate {
  std::string name;    // the source name written to the configuration
  std::string format;  // its format word
  std::string path;    // a full path
  bool exists = false;

  bool operator==(const HistoryCandidate&) const = default;
};

using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;
using FileCheck = std::function<bool(const std::string& path)>;

// The history files of bash (on Windows, Git Bash's), zsh ($HISTFILE when set), fish,
// PowerShell's PSReadLine and the cmd recorder, by the convention of the platform (home is
// USERPROFILE, else HOME, on Windows; HOME elsewhere), each marked by `exists`. A place whose
// base variable is unset is left out; two candidates never share a path.
std::vector<HistoryCandidate> find_history_files(const EnvLookup& env, const FileCheck& exists,
                                                 platform::UserDataConvention convention);

// The configuration text: commented, with an active [[source]] for every candidate, those
// whose file does not exist yet marked so in a comment. `db_path` is shown as the default
// database, `machine` (this machine's name, may be empty) as the example host, and the
// example journal folder follows `convention`'s platform.
std::string compose_first_config(const std::vector<HistoryCandidate>& candidates,
                                 const std::string& db_path, const std::string& machine,
                                 platform::UserDataConvention convention);

// Writes the configuration to `config_path` (creating its directories) unless something
// exists there, and says on standard output where it went and which sources it holds.
// Returns 0 when written; 1 when a file was already there or the write failed (with a
// message on standard error).
int run_first_run(const std::string& config_path, const std::string& db_path);

}  // namespace quendrel
