/*
 * Windows defaults: the config template under %APPDATA% and the database template under
 * %LOCALAPPDATA%, with db_beside_executable set.
 */
#include "platform/locations.h"

namespace quendrel::platform {

DefaultLocations default_locations() {
  DefaultLocations d;
  d.config_templates = {"%APPDATA%\\quendrel\\quendrel.toml"};
  d.db_beside_executable = true;
  d.db_templates = {"%LOCALAPPDATA%\\quendrel\\quendrel.db"};
  return d;
}

}  // namespace quendrel::platform
