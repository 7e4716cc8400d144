// Where the program's files live by default on this platform, as templates for expand_path.
// Thread-safe.
#pragma once

#include <string>
#include <vector>

namespace quendrel::platform {

struct DefaultLocations {
  // Tried in order after the file beside the executable; the first that expands is taken.
  std::vector<std::string> config_templates;
  // Whether the database defaults to the executable's own directory (Windows: a portable
  // install keeps its data beside it; POSIX binaries live in read-only system folders).
  bool db_beside_executable = false;
  // Tried in order when the database does not go beside the executable.
  std::vector<std::string> db_templates;
};

// Reads the environment each time (an XDG variable set to the empty string counts as unset).
DefaultLocations default_locations();

}  // namespace quendrel::platform
