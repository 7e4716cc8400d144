#include "app/interactive.h"

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "config/config.h"
#include "config/journal_settings.h"
#include "locations/locations.h"
#include "output/deliver.h"
#include "picker/run_picker.h"
#include "platform/paths.h"
#include "platform/private_files.h"
#include "platform/standard_streams.h"
#include "shell/first_run.h"
#include "store/diagnostics.h"
#include "store/secret_filter.h"
#include "sync/interactive_database.h"

namespace quendrel {

int run_interactive(int argc, char** argv, std::optional<OutputMode> output, std::optional<std::string> query) {
  std::string initial_query;
  const platform::PathResult<std::string> config_path = resolve_config_path(argc, argv, initial_query);
  if (query) initial_query = std::move(*query);
  if (!config_path.ok()) {
    platform::print_error("%s\n", config_path.error.c_str());
    return 1;
  }

  Config config;
  std::string path_error;
  if (!load_config(config_path.value, config, &path_error)) {
    if (!path_error.empty()) {
      platform::print_error("%s\n", path_error.c_str());
    } else {
      platform::print_error("quendrel: failed to load config from %s\n", config_path.value.c_str());
      const platform::PathResult<platform::PathStatus> status = platform::path_status(config_path.value);
      if (status.ok() && status.value == platform::PathStatus::Missing) platform::print_error("%s", FIRST_RUN_HINT);
    }
    return 1;
  }
  if (output) config.output = *output;
  if (config.db_path.empty()) {
    platform::PathResult<std::string> db_path = default_db_path();
    if (!db_path.ok()) {
      platform::print_error("%s\n", db_path.error.c_str());
      return 1;
    }
    config.db_path = std::move(db_path.value);
  }
  if (const platform::PathResult<void> made = platform::create_parent_directories(config.db_path); !made.ok()) {
    platform::print_error("%s\n", made.error.c_str());
    return 1;
  }
  // Made here, before SQLite would make it with default rights: the database holds every
  // shell's history.
  if (!platform::create_private_file(config.db_path)) {
    platform::print_error("quendrel: failed to initialize DB at %s\n", config.db_path.c_str());
    return 1;
  }

  // Made here as well as by `init SHELL`: a shell hooked before this folder moved (or before
  // the first run) finds it, private like the database's. The hooks never make it.
  const std::optional<std::string> journal_dir = journal_directory(config, config.db_path);
  if (journal_dir) {
    if (const platform::PathResult<void> made = platform::create_directories(*journal_dir); !made.ok()) {
      std::fprintf(stderr, "%s\n", made.error.c_str());
      return 1;
    }
  }

  std::string pattern_error;
  const std::optional<SecretFilter> filter = SecretFilter::make({config.secrets, config.ignore}, &pattern_error);
  if (!filter) {  // load_config has checked every pattern; this is the same check again
    platform::print_error("quendrel: invalid ignore pattern %s\n", pattern_error.c_str());
    return 1;
  }

  // From the start of the sync thread until it has ended, what it reports (a full disk, say)
  // waits: once the picker owns the terminal, a line would be drawn over by its screen and
  // vanish with it. Declared first, so that on every path it ends after the thread.
  std::optional<DiagnosticsHold> hold;
  hold.emplace();
  InteractiveDatabase database;
  const InteractiveDatabase::OpenResult opened = database.open(config.db_path, config.sources, *filter, journal_dir);
  // No thread runs when the start failed: its own lines come before the verdict.
  if (opened != InteractiveDatabase::OpenResult::Ok) hold.reset();
  switch (opened) {
    case InteractiveDatabase::OpenResult::Ok:
      break;
    case InteractiveDatabase::OpenResult::InitialiseFailed:
      platform::print_error("quendrel: failed to initialize DB at %s\n", config.db_path.c_str());
      return 1;
    case InteractiveDatabase::OpenResult::ReaderFailed:
      platform::print_error("quendrel: failed to open read-only DB at %s\n", config.db_path.c_str());
      return 1;
    case InteractiveDatabase::OpenResult::SyncFailed:
      platform::print_error("quendrel: failed to start sync scheduler\n");
      return 1;
  }

  std::string picked;
  std::string console_refusal;
  const bool chose = run_picker(database.reader(), database.scheduler(), initial_query, config.search,
                                picked, console_refusal);

  // Nothing competes with the delivery: the reader is closed and the sync thread has ended,
  // its connection last, which leaves the database file without a write-ahead log.
  database.close();
  hold.reset();  // the picker's screen is gone

  if (!console_refusal.empty()) {
    platform::print_error("quendrel: %s\n", console_refusal.c_str());
    return 1;
  }
  if (!chose || picked.empty()) return 1;
  deliver(picked, config.output);
  return 0;
}

}  // namespace quendrel
