#include "app/interactive.h"

#include <cstdio>
#include <string>

#include "app/locations.h"
#include "config/config.h"

namespace quendrel {

int run_interactive(int argc, char** argv) {
  std::string initial_query;
  const std::string config_path = resolve_config_path(argc, argv, initial_query);

  Config config;
  if (!load_config(config_path, config)) {
    std::fprintf(stderr, "quendrel: failed to load config from %s\n", config_path.c_str());
    return 1;
  }
  if (config.db_path.empty()) config.db_path = default_db_path();
  ensure_parent_directory(config.db_path);

  // The database, the sync thread and the picker join here as they are built.
  return 1;
}

}  // namespace quendrel
