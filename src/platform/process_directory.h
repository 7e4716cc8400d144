// The current directory of another process of the same user, read from outside without
// disturbing it: the recorder uses it for the directory a command line ran in. Thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quendrel::platform {

// The current directory of process `pid`, as UTF-8 (POSIX: the path's bytes), without a
// trailing separator except at a root. nullopt when it cannot be read (the process is gone,
// belongs to someone else, or the system offers no way).
// POSIX: the /proc/PID/cwd link (Linux; symbolic links in the path are resolved there).
// Windows: the process parameters in the process's PEB, which cmd.exe's "cd" updates.
std::optional<std::string> process_current_directory(std::uint32_t pid);

}  // namespace quendrel::platform
