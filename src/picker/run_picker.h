// The interactive search screen on the user's console. Runs on the main thread, beside the
// sync thread that `scheduler` drives.
#pragma once

#include <string>

#include "config/config.h"
#include "store/connection.h"

namespace quendrel {

class SyncScheduler;

// Opens the console, runs the search screen over the read-only connection `db` with searches
// in `mode`, and restores the screen and console modes before returning. True when the user
// picked a row; its command is then in `picked_command` (left as it was otherwise). False
// when the user left without picking or there is no console (nothing is drawn then); when
// there is one that cannot draw the screen, `console_refusal` says why for the user.
// REQUIRES: `scheduler` has been started.
bool run_picker(Connection& db, SyncScheduler& scheduler, const std::string& initial_query,
                SearchMode mode, std::string& picked_command, std::string& console_refusal);

}  // namespace quendrel
