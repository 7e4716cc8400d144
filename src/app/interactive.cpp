#include "app/interactive.h"

#include <cstdio>
#include <string>

#include "app/locations.h"
#include "config/config.h"
#include "output/clipboard.h"
#include "output/osc52.h"
#include "platform/paths.h"
#include "picker/run_picker.h"
#include "shell/first_run.h"
#include "store/history_store.h"
#include "sync/sync_scheduler.h"

namespace quendrel {

namespace {

// Owns the reader connection for the run; closed explicitly after the sync thread stops.
struct ReaderConnection {
  sqlite3* db = nullptr;
  ~ReaderConnection() { close_db(db); }
};

// Creates the database file with its schema; the connection serves nothing else.
bool initialise_database(const std::string& path) {
  HistoryStore store;
  return store.open_read_write(path) && store.apply_schema();
}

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

int run_interactive(int argc, char** argv, std::optional<OutputMode> output) {
  std::string initial_query;
  const std::string config_path = resolve_config_path(argc, argv, initial_query);

  Config config;
  if (!load_config(config_path, config)) {
    std::fprintf(stderr, "quendrel: failed to load config from %s\n", config_path.c_str());
    if (platform::path_status(config_path) == platform::PathStatus::Missing) {
      std::fputs(FIRST_RUN_HINT, stderr);
    }
    return 1;
  }
  if (output) config.output = *output;
  if (config.db_path.empty()) config.db_path = default_db_path();
  ensure_parent_directory(config.db_path);

  if (!initialise_database(config.db_path)) {
    std::fprintf(stderr, "quendrel: failed to initialize DB at %s\n", config.db_path.c_str());
    return 1;
  }

  ReaderConnection reader;
  if (!open_read_only(reader.db, config.db_path)) {
    std::fprintf(stderr, "quendrel: failed to open read-only DB at %s\n", config.db_path.c_str());
    return 1;
  }

  SyncScheduler scheduler;
  if (!scheduler.start(config.db_path, config.sources)) {
    std::fprintf(stderr, "quendrel: failed to start sync scheduler\n");
    return 1;
  }

  std::string picked;
  const bool chose = run_picker(reader.db, scheduler, initial_query, config.search, picked);

  // Nothing competes with the delivery: the sync thread has ended and the reader is closed.
  scheduler.stop();
  close_db(reader.db);

  if (!chose || picked.empty()) return 1;
  deliver(picked, config.output);
  return 0;
}

}  // namespace quendrel
