/*
 * Turns the journal and host settings of a Config into run-time values: the journal folder, by
 * default "journal" beside the database, and the host name, by default the machine's name.
 */
#include "config/journal_settings.h"

#include "platform/machine.h"
#include "platform/paths.h"

namespace quendrel {

std::optional<std::string> journal_directory(const Config& config, const std::string& db_path) {
  if (!config.journal) return std::nullopt;
  if (!config.journal_dir.empty()) return config.journal_dir;
  const platform::PathResult<std::string> parent = platform::parent_path(db_path);
  // A parent or join that cannot be formed gives nullopt, the same result as journals being off.
  if (!parent.ok()) return std::nullopt;
  platform::PathResult<std::string> folder = platform::join_path(parent.value, JOURNAL_DIR_NAME);
  if (!folder.ok()) return std::nullopt;
  return std::move(folder.value);
}

std::string host_name(const Config& config) {
  if (!config.host.empty()) return config.host;
  return platform::machine_name();
}

}  // namespace quendrel
