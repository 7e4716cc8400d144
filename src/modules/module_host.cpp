#include "modules/module_host.h"

#include <cstdio>

#include "app/locations.h"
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
  const std::string dir = executable_dir();
  // Without our own directory there is nowhere safe to load from.
  const std::string path = dir.empty() ? file_name : platform::join_path(dir, file_name);

  platform::SharedLibrary library;
  if (dir.empty() || !library.load(path)) {
    std::fprintf(stderr, "quendrel: failed to load %s\n", path.c_str());
    return 1;
  }
  auto entry = reinterpret_cast<QuendrelModuleMain>(library.symbol("quendrel_module_main"));
  if (entry == nullptr) {
    std::fprintf(stderr, "quendrel: quendrel_module_main not found in %s\n", path.c_str());
    return 1;
  }
  return entry(argc, argv);
}

}  // namespace quendrel
