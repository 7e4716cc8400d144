#include "modules/module_host.h"

#include <cstdio>

#include "locations/locations.h"
#include "modules/module_entry.h"
#include "platform/library.h"
#include "platform/paths.h"

namespace quendrel {

bool is_valid_module_name(const std::string& name) {
  return !name.empty() && name.find_first_of("/\\:.") == std::string::npos;
}

int run_module(const std::string& name, int argc, char** argv) {
  if (!is_valid_module_name(name)) {
    std::fprintf(stderr, "quendrel: invalid module name '%s'\n", name.c_str());
    return 1;
  }
  const std::string file_name = "quendrel_" + name + platform::MODULE_SUFFIX;
  const platform::PathResult<std::string> dir = executable_dir();
  if (!dir.ok()) {
    std::fprintf(stderr, "%s\n", dir.error.c_str());
    return 1;
  }
  // Without our own directory there is nowhere safe to load from.
  if (dir.value.empty()) {
    std::fprintf(stderr, "quendrel: failed to load %s\n", file_name.c_str());
    return 1;
  }
  const platform::PathResult<std::string> path = platform::join_path(dir.value, file_name);
  if (!path.ok()) {
    std::fprintf(stderr, "%s\n", path.error.c_str());
    return 1;
  }

  platform::SharedLibrary library;
  if (!library.load(path.value)) {
    std::fprintf(stderr, "quendrel: failed to load %s\n", path.value.c_str());
    return 1;
  }
  auto entry = reinterpret_cast<QuendrelModuleMain>(library.symbol("quendrel_module_main"));
  if (entry == nullptr) {
    std::fprintf(stderr, "quendrel: quendrel_module_main not found in %s\n", path.value.c_str());
    return 1;
  }
  return entry(argc, argv);
}

}  // namespace quendrel
