#include "platform/environment.h"

#include <cstdlib>

namespace quendrel::platform {

// The C runtime matches names without regard to case, as Windows does.
std::optional<std::string> get_env(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

void set_env(const std::string& name, const std::string& value) { ::_putenv_s(name.c_str(), value.c_str()); }

void unset_env(const std::string& name) { ::_putenv_s(name.c_str(), ""); }

}  // namespace quendrel::platform
