/*
 * Runs a module by building its library path beside the executable, loading it, looking up the
 * quendrel_module_main export and calling it with the caller's argc and argv. Every failure before
 * the call prints one diagnostic line and returns 1. Otherwise the entry's result is returned as
 * it is.
 */
#include "modules/module_host.h"

#include <cstdio>

#include "locations/locations.h"
#include "modules/module_entry.h"
#include "platform/library.h"
#include "platform/paths.h"
#include "platform/standard_streams.h"

namespace quendrel {

// Rejecting separators, ":" and any "." keeps names such as "a/b", "c:x", ".." and "cmd.exe" from
// reaching beyond the executable's folder or changing the suffix.
bool is_valid_module_name(const std::string& name) {
  return !name.empty() && name.find_first_of("/\\:.") == std::string::npos;
}

int run_module(const std::string& name, int argc, char** argv) {
  if (!is_valid_module_name(name)) {
    platform::print_error("quendrel: invalid module name '%s'\n", name.c_str());
    return 1;
  }
  // For example "git" becomes "quendrel_git" followed by the platform suffix.
  const std::string file_name = "quendrel_" + name + platform::MODULE_SUFFIX;
  const platform::PathResult<std::string> dir = executable_dir();
  if (!dir.ok()) {
    platform::print_error("%s\n", dir.error.c_str());
    return 1;
  }
  // Without our own directory there is nowhere safe to load from.
  if (dir.value.empty()) {
    platform::print_error("quendrel: failed to load %s\n", file_name.c_str());
    return 1;
  }
  const platform::PathResult<std::string> path = platform::join_path(dir.value, file_name);
  if (!path.ok()) {
    platform::print_error("%s\n", path.error.c_str());
    return 1;
  }

  // The library stays loaded until this function returns, so the entry's code remains available
  // throughout the call.
  platform::SharedLibrary library;
  if (!library.load(path.value)) {
    platform::print_error("quendrel: failed to load %s\n", path.value.c_str());
    return 1;
  }
  auto entry = reinterpret_cast<QuendrelModuleMain>(library.symbol("quendrel_module_main"));
  if (entry == nullptr) {
    platform::print_error("quendrel: quendrel_module_main not found in %s\n", path.value.c_str());
    return 1;
  }
  // The entry receives the program's own argc and argv unchanged.
  return entry(argc, argv);
}

}  // namespace quendrel
