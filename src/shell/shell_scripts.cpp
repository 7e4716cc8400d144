/*
 * Finds the shell's index in SHELL_NAMES and reads resource SHELL_SCRIPT_FIRST_ID plus that index:
 * zsh reads 202.
 */
#include "shell/shell_scripts.h"

#include "platform/resources.h"

namespace quendrel {

std::string_view shell_script(std::string_view shell) {
  int id = SHELL_SCRIPT_FIRST_ID;
  for (std::string_view name : SHELL_NAMES) {
    if (name == shell) return platform::embedded_resource(id);
    ++id;
  }
  return {};
}

}  // namespace quendrel
