#include "modules/module_entry.h"

#include <cstdio>
#include <exception>

#include "cmd_module/cmd_host.h"

extern "C" QUENDREL_MODULE_EXPORT int quendrel_module_main(int argc, char** argv) {
  // Nothing may unwind into the program's side of the boundary.
  try {
    return quendrel::run_cmd_host(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quendrel-cmd: %s\n", e.what());
    return 1;
  }
}
