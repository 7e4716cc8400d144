// The first look at the command line: version banner, module, or the interactive search.
// Pure; thread-safe.
#pragma once

#include <string>

namespace quendrel {

struct Dispatch {
  enum class Kind { Version, Module, Interactive } kind = Kind::Interactive;
  std::string module_name;  // for Kind::Module
  int module_argc = 0;      // arguments handed to the module...
  int module_argv_offset = 0;  // ...starting at argv[module_argv_offset]
};

// Command words count only in the first position; "--version"/"-v" only when alone.
Dispatch classify_command_line(int argc, char** argv);

// The banner printed for "--version" and "-v".
void print_version_banner();

}  // namespace quendrel
