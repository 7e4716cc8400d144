// Process environment lookup.
// Thread-safe as long as nobody modifies the environment concurrently.
#pragma once

#include <optional>
#include <string>

namespace quendrel::platform {

// The value of the environment variable `name`, or nullopt when it is unset. A variable set
// to the empty string gives an empty value. Names are matched the way the system does:
// without regard to case on Windows, exactly on POSIX.
std::optional<std::string> get_env(const std::string& name);

// Sets or removes a variable of this process (used by tests and child-process set-up).
void set_env(const std::string& name, const std::string& value);
void unset_env(const std::string& name);

}  // namespace quendrel::platform
