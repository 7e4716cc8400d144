// The interactive path: configuration, database, sync thread, picker, delivery.
// Runs on the main thread; owns every resource of the run and releases them in reverse order.
#pragma once

#include <optional>
#include <string>

#include "config/config.h"

namespace quendrel {

// Returns the process exit status: 0 when a non-empty command was picked and delivered,
// 1 for every start-up failure and for a run that ends without a pick. `output`, when set,
// replaces the configured output mode for this run; `query`, when set, replaces the query
// of the command line.
int run_interactive(int argc, char** argv, std::optional<OutputMode> output = std::nullopt,
                    std::optional<std::string> query = std::nullopt);

}  // namespace quendrel
