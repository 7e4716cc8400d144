// quendrel: gathers shell history into one database and finds a past command in it.
#include "app/dispatch.h"
#include "app/interactive.h"
#include "modules/module_host.h"

int main(int argc, char** argv) {
  using quendrel::Dispatch;
  const Dispatch d = quendrel::classify_command_line(argc, argv);
  switch (d.kind) {
    case Dispatch::Kind::Version:
      quendrel::print_version_banner();
      return 0;
    case Dispatch::Kind::Module:
      return quendrel::run_module(d.module_name, d.module_argc, argv + d.module_argv_offset);
    case Dispatch::Kind::Interactive:
      break;
  }
  return quendrel::run_interactive(argc, argv);
}
