// The shell integration scripts (quendrel.bash, .zsh, .fish, .ps1 and the clink .lua), carried
// inside the program and printed by "quendrel init SHELL". Thread-safe: lookups only read.
#pragma once

#include <string_view>

namespace quendrel {

// The shells "init" knows, in the order the usage names them.
inline constexpr std::string_view SHELL_NAMES[] = {"bash", "zsh", "fish", "powershell", "clink"};

// The embedded resource ids of the scripts: SHELL_SCRIPT_FIRST_ID + the shell's index in
// SHELL_NAMES (shell_scripts.rc and src/shell/CMakeLists.txt use the same numbers).
inline constexpr int SHELL_SCRIPT_FIRST_ID = 201;

// The script for `shell`, byte for byte as in the tree; empty for a name not in SHELL_NAMES
// or when the program carries no such resource.
std::string_view shell_script(std::string_view shell);

}  // namespace quendrel
