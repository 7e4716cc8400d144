#include "modules/module_entry.h"

#include <cstdio>
#include <exception>

#include "cmd_module/cmd_host.h"
#include "cmd_module/console_history.h"

extern "C" QUENDREL_MODULE_EXPORT int quendrel_module_main(int argc, char** argv) {
  // Nothing may unwind into the program's side of the boundary.
  try {
    // The host starts the program again with this hidden word to read the shell's console.
    if (const auto shell_pid = quendrel::console_history_helper_pid(argc, argv))
      return quendrel::run_console_history_helper(*shell_pid);
    return quendrel::run_cmd_host(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quendrel-cmd: %s\n", e.what());
    return 1;
  }
}
