/*
 * Builds the default config and database templates: each XDG variable, when set and not empty,
 * adds its path ahead of the home-relative fallback, and the database is never placed beside the
 * executable.
 */
#include "platform/locations.h"

#include "platform/environment.h"

namespace quendrel::platform {

namespace {
bool set_and_not_empty(const char* name) {
  auto value = get_env(name);
  return value && !value->empty();
}
}  // namespace

DefaultLocations default_locations() {
  DefaultLocations d;
  if (set_and_not_empty("XDG_CONFIG_HOME")) d.config_templates.push_back("$XDG_CONFIG_HOME/quendrel/quendrel.toml");
  d.config_templates.push_back("~/.config/quendrel/quendrel.toml");
  d.db_beside_executable = false;
  if (set_and_not_empty("XDG_DATA_HOME")) d.db_templates.push_back("$XDG_DATA_HOME/quendrel/quendrel.db");
  d.db_templates.push_back("~/.local/share/quendrel/quendrel.db");
  return d;
}

}  // namespace quendrel::platform
