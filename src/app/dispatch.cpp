#include "app/dispatch.h"

#include <cstdio>
#include <cstring>

namespace quendrel {

Dispatch classify_command_line(int argc, char** argv) {
  Dispatch d;
  if (argc == 2 && (std::strcmp(argv[1], "--version") == 0 || std::strcmp(argv[1], "-v") == 0)) {
    d.kind = Dispatch::Kind::Version;
  } else if (argc >= 3 && std::strcmp(argv[1], "--run") == 0) {
    d.kind = Dispatch::Kind::Module;
    d.module_name = argv[2];
    d.module_argc = argc - 2;
    d.module_argv_offset = 2;
  } else if (argc >= 2 && (std::strcmp(argv[1], "--cmd") == 0 || std::strcmp(argv[1], "cmd") == 0)) {
    d.kind = Dispatch::Kind::Module;
    d.module_name = "cmd";
    d.module_argc = argc - 1;
    d.module_argv_offset = 1;
  }
  return d;
}

void print_version_banner() {
  // The project version, given by the build.
  std::printf("quendrel version %s\n", QUENDREL_VERSION);
  std::printf("Shell history search for Windows and POSIX: one database, every shell.\n");
}

}  // namespace quendrel
