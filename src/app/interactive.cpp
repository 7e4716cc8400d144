#include "app/interactive.h"

#include <cstdio>
#include <string>

#include "app/locations.h"
#include "config/config.h"
#include "output/clipboard.h"
#include "output/osc52.h"
#include "picker/run_picker.h"
#include "sync/interactive_database.h"

namespace quendrel {

namespace {

void deliver(const std::string& command, OutputMode mode) {
  switch (mode) {
    case OutputMode::Osc52:
      write_osc52(command);
      break;
    case OutputMode::Stdout:
      std::printf("%s\n", command.c_str());
      break;
    case OutputMode::Clipboard:
    case OutputMode::Both:
      if (!copy_to_clipboard(command)) write_osc52(command);
      if (mode == OutputMode::Both) std::printf("%s\n", command.c_str());
      break;
  }
}

}  // namespace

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

  InteractiveDatabase database;
  switch (database.open(config.db_path, config.sources)) {
    case InteractiveDatabase::OpenResult::Ok:
      break;
    case InteractiveDatabase::OpenResult::InitialiseFailed:
      std::fprintf(stderr, "quendrel: failed to initialize DB at %s\n", config.db_path.c_str());
      return 1;
    case InteractiveDatabase::OpenResult::ReaderFailed:
      std::fprintf(stderr, "quendrel: failed to open read-only DB at %s\n", config.db_path.c_str());
      return 1;
    case InteractiveDatabase::OpenResult::SyncFailed:
      std::fprintf(stderr, "quendrel: failed to start sync scheduler\n");
      return 1;
  }

  std::string picked;
  const bool chose =
      run_picker(database.reader(), database.scheduler(), initial_query, config.search, picked);

  // Nothing competes with the delivery: the reader is closed and the sync thread has ended,
  // its connection last, which leaves the database file without a write-ahead log.
  database.close();

  if (!chose || picked.empty()) return 1;
  deliver(picked, config.output);
  return 0;
}

}  // namespace quendrel
