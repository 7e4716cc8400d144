// Hands the whole run to a module library that lies beside the executable.
// Runs on the main thread before any other thread exists.
#pragma once

#include <string>

namespace quendrel {

// Loads "quendrel_NAME" + the platform's module suffix from the executable's directory, calls
// its quendrel_module_main(argc, argv), unloads it and returns the entry's result. Prints its
// own diagnostic and returns 1 when the name is invalid, the library cannot be loaded (also
// when the executable's directory is unknown: the system's search path is never used) or it
// lacks the export.
int run_module(const std::string& name, int argc, char** argv);

// Whether `name` may name a module: not empty, and none of "/", "\", ":" and ".".
bool is_valid_module_name(const std::string& name);

}  // namespace quendrel
