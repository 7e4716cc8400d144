// The interactive path: configuration, database, sync thread, picker, delivery.
// Runs on the main thread; owns every resource of the run and releases them in reverse order.
#pragma once

#include <optional>
#include <string>

#include "config/config.h"

namespace quendrel {

// What the command line says beyond the query and the configuration's path; each, when set,
// replaces what the configuration or the default gives for this run.
struct InteractiveOptions {
  std::optional<OutputMode> output;
  std::optional<std::string> query;    // replaces the query of the command line
  std::optional<FilterMode> filter;    // the filter the screen opens with
  std::optional<std::string> cwd;      // the directory it stands in (else the current one)
  std::optional<std::string> session;  // the shell session it was opened from
};

// Returns the process exit status: 0 when a non-empty command was picked and delivered,
// 1 for every start-up failure and for a run that ends without a pick.
int run_interactive(int argc, char** argv, InteractiveOptions options = {});

}  // namespace quendrel
